/*
 * Checks the kind table the Core's factory builds from. Each id appears once and within TypeLast,
 * and every kind with a make function has a row in Expectations, and the reverse. Names and
 * service flags must reach GetTypeName and IsServiceType, and ids without a builder must yield
 * null. Each built kind is then created and probed for its parameter and interfaces, and created
 * again under each allocation failure in turn. Finally, a Core started with a two-row table of its
 * own is shown to use that table alone.
 */
#include <set>
#include <vector>

#include "common/AllocationWalk.h"
#include "common/CoreTest.h"
#include "core/ElementBase.h"
#include "kinds/Kinds.h"

using namespace ORV2;
using ORV2Test::ArmAllocationFailure;
using ORV2Test::CoreTest;
using ORV2Test::DisarmAllocationFailure;
using ORV2Test::WalkAllocationFailures;

namespace {

// What the Element operations of each kind that the factory builds report where kinds differ.
struct Expected {
  uint32_t id;
  // A kind that keeps 0 after SetParameter(5) ignores the parameter; only ElementContainer reads
  // back 5.
  Result setParameter;  // SetParameter(5)
  int32_t parameter;    // GetParameter afterwards
  // Out of the interface ids probed, the ones whose query must be non-null; every other probed id
  // must give null.
  std::vector<uint32_t> interfaces;
};

const std::vector<Expected>& Expectations() {
  // A function-local static, built once on the first call.
  static const std::vector<Expected> expectations = {
      {TypeVoid, ResultFailed, 0, {InterfaceIntegerDate, InterfaceIntegerDayTime}},
      {TypeString, ResultFailed, 0, {InterfaceCrunch, InterfaceIO}},
      {TypeElementContainer, ResultOk, 5, {InterfaceCrunch, InterfaceIO}},
      {TypeStaticSizeElementIterator, ResultFailed, 0, {InterfaceIterator}},
      {TypeDynamicSizeElementIterator, ResultFailed, 0, {InterfaceIterator}},
      {TypeStaticElementArray, ResultFailed, 0, {}},
      {TypeList, ResultFailed, 0, {}},
      {TypeListEntry, ResultFailed, 0, {}},
      {TypeSystemTime, ResultFailed, 0, {InterfaceIntegerDate, InterfaceIntegerDayTime}},
      {TypeFilePath, ResultFailed, 0, {}},
      {TypeFileFunc, ResultFailed, 0, {}},
      {TypeFileSystemIterator, ResultFailed, 0, {}},
      {TypeBinaryStream, ResultFailed, 0, {InterfaceStream}},
      {TypeArchive, ResultFailed, 0, {}},
      {TypeArchiveEntry, ResultFailed, 0, {InterfaceIO}},
      {TypeCompressDevice, ResultFailed, 0, {}},
      {TypeCompressStream, ResultOk, 0, {InterfaceStream}},
      {TypeMemoryStream, ResultOk, 0, {InterfaceStream}},
      {TypeStringUtil, ResultFailed, 0, {}},
      {TypeSystemConf, ResultFailed, 0, {}},
      {TypeBuffer, ResultFailed, 0, {InterfaceCrunch, InterfaceIO}},
      {TypeMemoryProfile, ResultFailed, 0, {}},
  };
  return expectations;
}

const Expected* ExpectationOf(uint32_t id) {
  for (const Expected& expected : Expectations()) {
    // Linear search. A null result means the id has no expectation, which the table test reports.
    if (expected.id == id) return &expected;
  }
  return nullptr;
}

// The rows of the kind table that Create builds.
std::vector<KindRow> BuiltKinds() {
  std::vector<KindRow> built;
  KindTable table = Kinds();
  for (std::size_t i = 0; i < table.count; ++i) {
    // Rows whose make is null are named and classified but never built.
    if (table.rows[i].make != nullptr) built.push_back(table.rows[i]);
  }
  return built;
}

// A SystemTime made for type id 0 reports its own kind.
uint32_t ReportedType(uint32_t id) { return id == TypeVoid ? TypeSystemTime : id; }

bool Offers(const Expected& kind, uint32_t interfaceId) {
  for (uint32_t id : kind.interfaces) {
    if (id == interfaceId) return true;
  }
  return false;
}

}  // namespace

TEST(KindTable, HoldsEachIdOnceWithinTheCoresRangeAndEveryBuiltKindIsExpectedHere) {
  KindTable table = Kinds();
  std::set<uint32_t> seen;
  for (std::size_t i = 0; i < table.count; ++i) {
    const KindRow& row = table.rows[i];
    EXPECT_LE(row.typeId, TypeLast);
    // insert reports false in .second for an id already seen, that is, a second row with the same
    // id.
    EXPECT_TRUE(seen.insert(row.typeId).second) << "type id " << row.typeId << " has two rows";
    EXPECT_NE(row.name, nullptr) << row.typeId;
    if (row.make != nullptr) {
      EXPECT_NE(ExpectationOf(row.typeId), nullptr) << "no expectations for " << row.name;
    }
  }
  EXPECT_EQ(seen.count(TypeCore), 0u);  // the Core is not made by Create
  for (const Expected& expected : Expectations()) {
    bool built = false;
    // built becomes true at the first built row carrying the expected id.
    for (const KindRow& kind : BuiltKinds()) built = built || kind.typeId == expected.id;
    EXPECT_TRUE(built) << "expected kind " << expected.id << " is not built";
  }
}

TEST_F(CoreTest, NamesAndServiceKindsComeFromTheTable) {
  KindTable table = Kinds();
  std::set<uint32_t> rowIds;
  for (std::size_t i = 0; i < table.count; ++i) {
    const KindRow& row = table.rows[i];
    rowIds.insert(row.typeId);
    EXPECT_STREQ(core->GetTypeName(row.typeId), row.name);
    EXPECT_EQ(core->IsServiceType(row.typeId), row.service) << row.name;
    if (row.make == nullptr) {
      EXPECT_EQ(core->Create(row.typeId, 0), nullptr) << row.name;
    }
  }
  // The bound is inclusive, so the first id past the range is also checked to have no name,
  // service flag or builder.
  for (uint32_t id = 0; id <= TypeLast + 1; ++id) {
    if (rowIds.count(id) != 0) continue;
    EXPECT_EQ(core->GetTypeName(id), nullptr) << id;
    EXPECT_FALSE(core->IsServiceType(id)) << id;
    EXPECT_EQ(core->Create(id, 0), nullptr) << id;
  }
}

TEST_F(CoreTest, EveryKindOfTheTableFollowsTheProtocolWhereKindsDiffer) {
  const uint32_t interfaceIds[] = {InterfaceCrunch, InterfaceIterator, InterfaceStream, InterfaceIO,
                                   InterfaceIntegerDate, InterfaceIntegerDayTime};
  for (const KindRow& row : BuiltKinds()) {
    SCOPED_TRACE(row.name);
    const Expected* kind = ExpectationOf(row.typeId);
    ASSERT_NE(kind, nullptr);
    Element* element = core->Create(row.typeId, 0);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->GetType(), ReportedType(row.typeId));
    EXPECT_EQ(element->GetRefCount(), 0);  // still floating: the caller's claim is implicit
    EXPECT_EQ(element->SetParameter(5), kind->setParameter);
    EXPECT_EQ(element->GetParameter(), kind->parameter);
    for (uint32_t id : interfaceIds) {
      // Both sides are compared as bools, so the query must be non-null exactly when the
      // expectation lists that interface.
      EXPECT_EQ(element->QueryInterface(id) != nullptr, Offers(*kind, id)) << "interface " << id;
    }
    EXPECT_EQ(element->GetRefCount(), 0);  // borrowed interfaces add no reference
    // The element is still floating at 0, so this releases and destroys it.
    core->ReleaseAndClear(&element);
    EXPECT_EQ(element, nullptr);
  }
}

TEST_F(CoreTest, TheCreationParameterReachesTheElement) {
  // The parameter 1 given to Create is read back, unlike the 0 passed elsewhere.
  Element* container = core->Create(TypeElementContainer, 1);
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(container->GetParameter(), 1);
  core->ReleaseAndClear(&container);
}

TEST_F(CoreTest, CreationThatCannotGetMemoryYieldsNullAndLeavesNothing) {
  // A failure in the element's own Initialise destroys the half-made element; the walk's leak
  // check sees every block it had taken handed back.
  for (const KindRow& kind : BuiltKinds()) {
    SCOPED_TRACE(kind.name);
    // allocations is the walk's count, and it must be at least 1 for every built kind.
    int allocations = WalkAllocationFailures([&](int n) {
      ArmAllocationFailure(n);
      Element* element = core->Create(kind.typeId, 0);
      bool fired = DisarmAllocationFailure();
      if (fired) {
        EXPECT_EQ(element, nullptr) << "allocation " << n;
      } else if (element != nullptr) {
        EXPECT_EQ(element->GetType(), ReportedType(kind.typeId));
      } else {
        ADD_FAILURE() << "no element although every allocation succeeded";
      }
      // Called in every case; with a null element it nulls nothing and releases nothing.
      core->ReleaseAndClear(&element);
      return fired;
    });
    EXPECT_GE(allocations, 1);
  }
}

namespace {

// A second Probe, private to this file, built through a constructor taking the Core as the table's
// make functions do.
class Probe : public Element {};

class ProbeImp : public ElementBase<Probe> {
 public:
  explicit ProbeImp(Core*) {}
  uint32_t GetType() override { return 7; }
};

Element* NewProbe(Core* core) { return new (std::nothrow) ProbeImp(core); }

}  // namespace

// The Core builds from the table it is handed, and from nothing else.
TEST(KindTable, TheCoreReadsTheTableItIsStartedWith) {
  // Id 7 named Probe, marked as a service and built by NewProbe; TypeString renamed Text, with no
  // builder.
  const KindRow rows[] = {{7, "Probe", true, NewProbe}, {TypeString, "Text", false, nullptr}};
  int64_t before = AllocationHooks::LiveBlocks();
  Core* core = StartCore(KindTable{rows, 2});
  ASSERT_NE(core, nullptr);
  Element* probe = core->Create(7, 0);
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->GetType(), 7u);
  core->ReleaseAndClear(&probe);
  EXPECT_STREQ(core->GetTypeName(7), "Probe");
  EXPECT_TRUE(core->IsServiceType(7));
  EXPECT_STREQ(core->GetTypeName(TypeString), "Text");
  EXPECT_EQ(core->Create(TypeString, 0), nullptr);
  // MemoryStream has a builder in the default table but no row here, so it has neither a builder
  // nor a name.
  EXPECT_EQ(core->Create(TypeMemoryStream, 0), nullptr);
  EXPECT_EQ(core->GetTypeName(TypeMemoryStream), nullptr);
  StopCore();
  // Stopping this Core hands back every block that it and the probe took.
  EXPECT_EQ(AllocationHooks::LiveBlocks(), before);
}
