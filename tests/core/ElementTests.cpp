/*
 * Tests the shared element protocol and the Core through a local Probe kind whose ProbeImp counts
 * its destructions and can record the reference count it sees at teardown. The tests check that
 * new elements start floating at count 0, and how Release, ReleaseAndClear, ElementRef and
 * ElementField claim and hand back. They also check that services are borrowed, and cover type
 * names, the label, and StartCore/StopCore per thread, walking allocation failures one at a time
 * where memory is taken.
 */
#include <thread>

#include "common/AllocationWalk.h"
#include "common/CoreTest.h"
#include "core/ElementBase.h"
#include "kinds/Kinds.h"
#include "platform/WinApi.h"

using namespace ORV2;
using ORV2Test::CoreTest;

namespace {

// A kind of our own, to watch the protocol's shared part at work.
class Probe : public Element {};

class ProbeImp : public ElementBase<Probe> {
 public:
  // Both pointers must outlive the probe. destroyed is incremented by each Destroy, and
  // countInTeardown, when given, receives GetRefCount at that moment.
  explicit ProbeImp(int* destroyed, int32_t* countInTeardown = nullptr)
      : m_destroyed(destroyed), m_countInTeardown(countInTeardown) {}
  uint32_t GetType() override { return 999; }
  // Only observes: the work is still done by ElementBase's Destroy, whose result Release hands
  // back.
  Result Destroy() override {
    ++*m_destroyed;
    if (m_countInTeardown != nullptr) *m_countInTeardown = GetRefCount();
    return ElementBase<Probe>::Destroy();
  }

 private:
  int* m_destroyed;
  int32_t* m_countInTeardown;
};

// With nothrow new, a failed allocation yields null rather than throwing.
ProbeImp* NewProbe(int* destroyed) { return new (std::nothrow) ProbeImp(destroyed); }

}  // namespace

TEST_F(CoreTest, CountsFromTheFloatingMarker) {
  int destroyed = 0;
  ProbeImp* probe = NewProbe(&destroyed);
  ASSERT_NE(probe, nullptr);
  // A new element counts 0, not 1: the creator's claim is implied until AddRef. Two AddRefs give
  // 2, and the Release from 1 to 0 destroys it.
  EXPECT_EQ(probe->GetRefCount(), 0);
  probe->AddRef();
  EXPECT_EQ(probe->GetRefCount(), 1);
  probe->AddRef();
  EXPECT_EQ(probe->GetRefCount(), 2);
  EXPECT_EQ(probe->Release(), 1);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(probe->Release(), 0);  // Destroy's result
  EXPECT_EQ(destroyed, 1);
}

TEST_F(CoreTest, ReleaseOfAnUnclaimedElementDestroysIt) {
  int destroyed = 0;
  int32_t countInTeardown = -1;
  ProbeImp* probe = new (std::nothrow) ProbeImp(&destroyed, &countInTeardown);
  // Released straight from 0 without any AddRef, the probe is destroyed, and Destroy sees count 0.
  EXPECT_EQ(probe->Release(), 0);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(countInTeardown, 0);
}

TEST_F(CoreTest, DefaultsOfTheProtocol) {
  int destroyed = 0;
  // The holder adopts the floating element and releases it at scope end.
  ElementRef<Probe> probe(NewProbe(&destroyed));
  EXPECT_EQ(probe->Initialise(), ResultOk);
  EXPECT_EQ(probe->SetParameter(5), ResultFailed);
  EXPECT_EQ(probe->GetParameter(), 0);
  // The base offers no interface, so each of these ids yields null.
  for (uint32_t id : {0u, 6u, 8u, 12u, 13u, 25u, 26u}) EXPECT_EQ(probe->QueryInterface(id), nullptr);
}

TEST_F(CoreTest, ReleaseAndClearHandsBackOnceAndNullsTheVariable) {
  int destroyed = 0;
  Element* variable = NewProbe(&destroyed);
  core->ReleaseAndClear(&variable);
  EXPECT_EQ(variable, nullptr);
  EXPECT_EQ(destroyed, 1);
  // variable is already null, so this call has nothing to release.
  core->ReleaseAndClear(&variable);  // a second hand-back is harmless
  EXPECT_EQ(destroyed, 1);

  Element* claimed = NewProbe(&destroyed);
  claimed->AddRef();
  claimed->AddRef();
  Element* otherHolder = claimed;
  // Count 2 before the call: ReleaseAndClear drops it to 1 and nulls only claimed. otherHolder's
  // later Release takes it to 0 and destroys it.
  core->ReleaseAndClear(&claimed);
  EXPECT_EQ(claimed, nullptr);
  EXPECT_EQ(destroyed, 1);  // another holder still has it
  EXPECT_EQ(otherHolder->GetRefCount(), 1);
  otherHolder->Release();
  EXPECT_EQ(destroyed, 2);
}

TEST_F(CoreTest, HolderReleasesAtScopeExitWithoutChangingTheCount) {
  int destroyed = 0;
  ProbeImp* probe = NewProbe(&destroyed);
  probe->AddRef();
  {
    ElementRef<Probe> held(probe);
    // The AddRef above made 1, and the holder takes that claim over rather than adding its own.
    // The move empties held, so only moved releases at scope end, taking the count to 0.
    EXPECT_EQ(probe->GetRefCount(), 1);
    ElementRef<Probe> moved(std::move(held));
    EXPECT_FALSE(held);
    EXPECT_EQ(moved.Get(), probe);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST_F(CoreTest, FieldHolderClaimsOnSetAndReleasesOnClear) {
  int destroyed = 0;
  ProbeImp* first = NewProbe(&destroyed);
  ProbeImp* second = NewProbe(&destroyed);
  first->AddRef();  // the creator's own claim, kept apart from the field's
  {
    ElementField<Probe> field;
    EXPECT_FALSE(field);
    // The field adds its own claim, from 1 to 2.
    field.Set(first);
    EXPECT_EQ(field.Get(), first);
    EXPECT_EQ(first->GetRefCount(), 2);
    field.Set(second);  // a fresh element: the field's claim is its only one
    EXPECT_EQ(first->GetRefCount(), 1);
    EXPECT_EQ(second->GetRefCount(), 1);
    field.Set(second);  // the same element again: claimed before the old claim goes
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(second->GetRefCount(), 1);
    field.Clear();
    EXPECT_FALSE(field);
    EXPECT_EQ(destroyed, 1);  // second
    field.Set(first);
    // Setting null releases the field's claim on first, from 2 back to 1. The next Set claims it
    // again, and the scope end takes it back to 1.
    field.Set(nullptr);
    EXPECT_EQ(first->GetRefCount(), 1);
    field.Set(first);
  }  // the owner's end releases what the field still holds
  EXPECT_EQ(first->GetRefCount(), 1);
  EXPECT_EQ(destroyed, 1);
  first->Release();
  EXPECT_EQ(destroyed, 2);
}

TEST_F(CoreTest, ServiceSlotIsClearedOnlyForTheElementItHolds) {
  int destroyed = 0;
  ElementRef<Probe> service(NewProbe(&destroyed));
  ElementRef<Probe> other(NewProbe(&destroyed));
  // One element may occupy several service slots.
  core->SetService(TypeStringUtil, service.Get());
  core->SetService(TypeFileFunc, service.Get());
  ClearServiceSlot(TypeStringUtil, other.Get());  // not the registered one: left alone
  EXPECT_EQ(core->GetService(TypeStringUtil), service.Get());
  ClearServiceSlot(TypeStringUtil, service.Get());
  EXPECT_EQ(core->GetService(TypeStringUtil), nullptr);
  EXPECT_EQ(core->GetService(TypeFileFunc), service.Get());  // other slots stay
  // SetService took no claim, so clearing a slot releases nothing and the count stays 0.
  EXPECT_EQ(service->GetRefCount(), 0);                      // nothing was released
  core->SetService(TypeFileFunc, nullptr);
  EXPECT_EQ(destroyed, 0);
}

TEST_F(CoreTest, FactoryYieldsNullForKindsItDoesNotBuild) {
  // Comparing live blocks before and after shows that a refused Create keeps no memory.
  int64_t before = AllocationHooks::LiveBlocks();
  for (uint32_t id : {1u, 11u, 6u, 7u, 133u, 176u, 177u, 0xFFFFFFFFu}) {
    EXPECT_EQ(core->Create(id, 0), nullptr) << id;
  }
  EXPECT_EQ(AllocationHooks::LiveBlocks(), before);
}

TEST_F(CoreTest, ServicesAreBorrowed) {
  int destroyed = 0;
  ElementRef<Probe> app(NewProbe(&destroyed));
  app->AddRef();
  EXPECT_EQ(core->GetService(TypeSystemApp), nullptr);
  core->SetService(TypeSystemApp, app.Get());
  EXPECT_EQ(core->GetService(TypeSystemApp), app.Get());
  // The ElementRef adopted the floating probe and the AddRef made 1. Registering it as a service
  // adds nothing, and unregistering takes nothing.
  EXPECT_EQ(app->GetRefCount(), 1);
  core->SetService(TypeSystemApp, nullptr);
  EXPECT_EQ(app->GetRefCount(), 1);
  EXPECT_EQ(destroyed, 0);
}

TEST_F(CoreTest, TypeNamesAndServiceKinds) {
  struct Row {
    uint32_t id;
    const char* name;
    bool service;
  };
  // A null name marks an id the Core does not know. service is what IsServiceType must answer for
  // each id.
  const Row rows[] = {
      {0, "Void", true},          {1, nullptr, false},          {2, "String", false},
      {3, "ElementContainer", false}, {11, "SystemApp", true},  {12, "SystemTime", true},
      {14, "FileFunc", true},     {21, "MemoryStream", false},  {22, nullptr, false},
      {105, "StringUtil", true},  {112, "SystemConf", false},   {113, "Buffer", false},
      {132, "MemoryProfile", true}, {176, nullptr, false},      {177, nullptr, false},
  };
  for (const Row& row : rows) {
    const char* name = core->GetTypeName(row.id);
    if (row.name == nullptr) {
      EXPECT_EQ(name, nullptr) << row.id;
    } else {
      ASSERT_NE(name, nullptr) << row.id;
      EXPECT_STREQ(name, row.name);
    }
    EXPECT_EQ(core->IsServiceType(row.id), row.service) << row.id;
  }
}

TEST_F(CoreTest, LabelKeepsOnlyTheLastText) {
  EXPECT_EQ(core->GetLabel(), nullptr);
  core->SetLabel("first");
  core->SetLabel("second");
  EXPECT_STREQ(core->GetLabel(), "second");
  core->SetLabel(nullptr);
  EXPECT_EQ(core->GetLabel(), nullptr);
}

TEST_F(CoreTest, LabelMayBeSetFromItself) {
  // The new copy is taken before the old label is freed.
  core->SetLabel("same");
  core->SetLabel(core->GetLabel());
  EXPECT_STREQ(core->GetLabel(), "same");
  // GetLabel() + 2 points inside the current "same", so the new label is "me".
  core->SetLabel(core->GetLabel() + 2);
  EXPECT_STREQ(core->GetLabel(), "me");
}

TEST_F(CoreTest, LabelCopyThatCannotBeHadLeavesItNull) {
  // The walk calls the lambda with successive n, failing that allocation, until no failure fires.
  // made is its count, and SetLabel's copy must be the only allocation.
  int made = ORV2Test::WalkAllocationFailures([&](int n) {
    // Set before arming, so the armed failure can only hit the replacement's copy. A failed copy
    // leaves null rather than keeping "kept".
    core->SetLabel("kept");
    ORV2Test::ArmAllocationFailure(n);
    core->SetLabel("replacement");
    bool fired = ORV2Test::DisarmAllocationFailure();
    if (fired) {
      EXPECT_EQ(core->GetLabel(), nullptr);
    } else {
      EXPECT_STREQ(core->GetLabel(), "replacement");
    }
    core->SetLabel(nullptr);
    return fired;
  });
  EXPECT_EQ(made, 1);
}

TEST_F(CoreTest, CoreReportsItsKindAndSlot) {
  EXPECT_EQ(core->GetType(), TypeCore);
  // The Core holds one reference of its own and reports its thread-local slot index as its
  // parameter.
  EXPECT_EQ(core->GetRefCount(), 1);
  EXPECT_EQ(static_cast<uint32_t>(core->GetParameter()), CoreTlsIndex);
  EXPECT_NE(CoreTlsIndex, TLS_OUT_OF_INDEXES);
  EXPECT_EQ(core->QueryInterface(InterfaceStream), nullptr);
  EXPECT_EQ(GetCore(), core);
}

// Start and stop, outside the fixture.
TEST(CoreLifecycle, StopTearsDownTheApplicationWhateverItsCount) {
  int64_t before = AllocationHooks::LiveBlocks();
  Core* core = StartCore();
  ASSERT_NE(core, nullptr);
  int destroyed = 0;
  ProbeImp* app = NewProbe(&destroyed);
  app->AddRef();
  app->AddRef();
  // app has count 2, yet StopCore destroys it exactly once, while the FileFunc service is left for
  // the test to release.
  core->SetService(TypeSystemApp, app);
  int otherDestroyed = 0;
  ProbeImp* other = NewProbe(&otherDestroyed);
  core->SetService(TypeFileFunc, other);  // other services are left alone
  StopCore();
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(otherDestroyed, 0);
  EXPECT_EQ(GetCore(), nullptr);
  // other was floating at 0, so this Release destroys it and the live blocks return to where they
  // were.
  other->Release();
  EXPECT_EQ(AllocationHooks::LiveBlocks(), before);
  StopCore();  // nothing to stop
}

TEST(CoreLifecycle, StartThatCannotGetMemoryYieldsNullAndLeavesNoCore) {
  // Each allocation of StartCore is failed in turn. A failed start must leave no Core, and a
  // successful one is stopped so the next round starts clean.
  ORV2Test::WalkAllocationFailures([&](int n) {
    ORV2Test::ArmAllocationFailure(n);
    Core* core = StartCore();
    bool fired = ORV2Test::DisarmAllocationFailure();
    if (fired) {
      EXPECT_EQ(core, nullptr);
      EXPECT_EQ(GetCore(), nullptr);
    } else {
      EXPECT_NE(core, nullptr);
      StopCore();
    }
    return fired;
  });
}

TEST(CoreLifecycle, EachThreadHasItsOwnCore) {
  Core* mine = StartCore();
  ASSERT_NE(mine, nullptr);
  Core* theirs = nullptr;
  // A non-null marker, so the check below proves that GetCore really wrote null.
  Core* theirsAfterStop = reinterpret_cast<Core*>(1);
  // The other thread's core must differ from this one, and stopping it must leave this thread's
  // core in place.
  std::thread other([&] {
    theirs = StartCore();
    StopCore();
    theirsAfterStop = GetCore();
  });
  other.join();
  EXPECT_NE(theirs, nullptr);
  EXPECT_NE(theirs, mine);
  EXPECT_EQ(theirsAfterStop, nullptr);
  EXPECT_EQ(GetCore(), mine);
  StopCore();
}
