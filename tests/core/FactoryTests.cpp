#include <vector>

#include "common/AllocationWalk.h"
#include "common/CoreTest.h"

using namespace ORV2;
using ORV2Test::ArmAllocationFailure;
using ORV2Test::CoreTest;
using ORV2Test::DisarmAllocationFailure;
using ORV2Test::WalkAllocationFailures;

namespace {

// Every kind the factory builds, with what its Element operations report where kinds differ.
struct Kind {
  uint32_t id;
  Result setParameter;  // SetParameter(5)
  int32_t parameter;    // GetParameter afterwards
  std::vector<uint32_t> interfaces;
};

const std::vector<Kind>& Kinds() {
  static const std::vector<Kind> kinds = {
      {TypeString, ResultFailed, 0, {InterfaceCrunch, InterfaceIO}},
      {TypeElementContainer, ResultOk, 5, {InterfaceCrunch, InterfaceIO}},
      {TypeStaticSizeElementIterator, ResultFailed, 0, {InterfaceIterator}},
      {TypeDynamicSizeElementIterator, ResultFailed, 0, {InterfaceIterator}},
      {TypeStaticElementArray, ResultFailed, 0, {}},
      {TypeList, ResultFailed, 0, {}},
      {TypeListEntry, ResultFailed, 0, {}},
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
      {TypeBuffer, ResultFailed, 0, {InterfaceCrunch, InterfaceIO}},
      {TypeMemoryProfile, ResultFailed, 0, {}},
  };
  return kinds;
}

bool Offers(const Kind& kind, uint32_t interfaceId) {
  for (uint32_t id : kind.interfaces) {
    if (id == interfaceId) return true;
  }
  return false;
}

}  // namespace

TEST_F(CoreTest, EveryKindFollowsTheProtocolWhereKindsDiffer) {
  const uint32_t interfaceIds[] = {InterfaceCrunch, InterfaceIterator, InterfaceStream, InterfaceIO,
                                   InterfaceIntegerDate, InterfaceIntegerDayTime};
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(core->GetTypeName(kind.id));
    Element* element = core->Create(kind.id, 0);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->GetType(), kind.id);
    EXPECT_EQ(element->GetRefCount(), 0);  // still floating: the caller's claim is implicit
    EXPECT_EQ(element->SetParameter(5), kind.setParameter);
    EXPECT_EQ(element->GetParameter(), kind.parameter);
    for (uint32_t id : interfaceIds) {
      EXPECT_EQ(element->QueryInterface(id) != nullptr, Offers(kind, id)) << "interface " << id;
    }
    EXPECT_EQ(element->GetRefCount(), 0);  // borrowed interfaces add no reference
    core->ReleaseAndClear(&element);
    EXPECT_EQ(element, nullptr);
  }
}

TEST_F(CoreTest, TheCreationParameterReachesTheElement) {
  Element* container = core->Create(TypeElementContainer, 1);
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(container->GetParameter(), 1);
  core->ReleaseAndClear(&container);
}

TEST_F(CoreTest, CreationThatCannotGetMemoryYieldsNullAndLeavesNothing) {
  // A failure in the element's own Initialise destroys the half-made element; the walk's leak
  // check sees every block it had taken handed back.
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(core->GetTypeName(kind.id));
    int allocations = WalkAllocationFailures([&](int n) {
      ArmAllocationFailure(n);
      Element* element = core->Create(kind.id, 0);
      bool fired = DisarmAllocationFailure();
      if (fired) {
        EXPECT_EQ(element, nullptr) << "allocation " << n;
      } else if (element != nullptr) {
        EXPECT_EQ(element->GetType(), kind.id);
      } else {
        ADD_FAILURE() << "no element although every allocation succeeded";
      }
      core->ReleaseAndClear(&element);
      return fired;
    });
    EXPECT_GE(allocations, 1);
  }
}
