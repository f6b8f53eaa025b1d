// The AddIn object as the host drives it: identity, Init and Done with hosts
// that offer all or only some callbacks, the error report, GetInfo, and the
// emptying of the store.
#include <gtest/gtest.h>

#include <string>

#include "component.h"
#include "fake_host.h"
#include "host/cp1251_literal.h"

namespace tavrel::host::testing {
namespace {

// Drives real AddIn objects from the host's side and checks COM identity, lifetime, Init and Done,
// error reports and the message store. A test acts through IInitDone or directly on the object,
// then reads the outcome from FakeHost's vectors or the object's public fields. Reference counts
// are the main evidence of lifetime: ForeignRefs must return to 0 after Done or destruction, and
// the lock counter must reach 0 when the object goes. Where a FakeHost is used it is declared
// before the Component, so it outlives the releases made while the component is destroyed.
struct IidCase {
  const char* name;
  const IID* iid;
  bool answered;
};

TEST(AddInIdentity, AnswersExactlyItsFourInterfacesWithOneIdentity) {
  const IidCase cases[] = {
      {"IUnknown", &IID_IUnknown, true},
      {"IInitDone", &IID_IInitDone, true},
      {"ILanguageExtender", &IID_ILanguageExtender, true},
      {"IPropertyPage", &IID_IPropertyPage, true},
      {"IDispatch", &IID_IDispatch, false},
      {"IClassFactory", &IID_IClassFactory, false},
      {"IErrorLog", &IID_IErrorLog, false},
      {"IPropertyProfile", &IID_IPropertyProfile, false},
      {"IStatusLine", &IID_IStatusLine, false},
      {"IAsyncEvent", &IID_IAsyncEvent, false},
      {"IPropertyPageSite", &IID_IPropertyPageSite, false},
  };
  Component component;
  IUnknown* identity = nullptr;
  ASSERT_EQ(component->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  for (const IidCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A non-null start value makes a refusal prove itself: QueryInterface has to write null, not
    // just return E_NOINTERFACE.
    void* found = reinterpret_cast<void*>(1);
    const HRESULT hr = component->QueryInterface(*c.iid, &found);
    if (!c.answered) {
      EXPECT_EQ(hr, E_NOINTERFACE);
      EXPECT_EQ(found, nullptr);
      continue;
    }
    ASSERT_EQ(hr, S_OK);
    IUnknown* again = nullptr;
    static_cast<IUnknown*>(found)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&again));
    // COM compares objects by their IUnknown pointer, so every interface has to lead back to the
    // same one.
    EXPECT_EQ(again, identity);
    again->Release();
    // Each successful query added a reference. One left over would keep the object alive after the
    // Component's own release.
    static_cast<IUnknown*>(found)->Release();
  }
  identity->Release();
}

TEST(AddInIdentity, HoldsTheModuleLockWhileAliveAndTheLastReleaseDestroysIt) {
  Component component;
  EXPECT_EQ(component.locks.load(), 1);
  ILanguageExtender* extender = nullptr;
  component->QueryInterface(IID_ILanguageExtender, reinterpret_cast<void**>(&extender));
  // Two references exist here, one through IInitDone and one through the extender, so this release
  // must not destroy the object. Release also nulls the Component's pointer, which keeps its
  // destructor from releasing a second time.
  component.Release();
  EXPECT_EQ(component.locks.load(), 1) << "a reference through another interface keeps it";
  extender->Release();
  EXPECT_EQ(component.locks.load(), 0);
}

// An outer object that counts the calls delegated to it.
struct Outer final : IUnknown {
  // Answers any interface ID with itself, so a delegated query is recognised by getting &outer
  // back. The count is only a number: the object lives on the stack and does not delete itself at
  // 0.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
    ++queries;
    *ppv = this;
    ++refs;
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  ULONG refs = 1;
  int queries = 0;
};

TEST(AddInIdentity, AggregatedObjectDelegatesItsInterfacesButNotItsInnerIdentity) {
  Outer outer;
  std::atomic<std::int32_t> locks{0};
  auto* object = new AddIn(&outer, &locks);
  IUnknown* inner = nullptr;
  // The non-delegating unknown is the one way to reach the inner object itself; its other
  // interfaces pass their IUnknown calls to the outer object.
  ASSERT_EQ(object->NonDelegatingUnknown()->QueryInterface(IID_IUnknown,
                                                           reinterpret_cast<void**>(&inner)),
            S_OK);
  IInitDone* initDone = nullptr;
  ASSERT_EQ(inner->QueryInterface(IID_IInitDone, reinterpret_cast<void**>(&initDone)), S_OK);
  EXPECT_EQ(outer.refs, 2u) << "AddRef on the interface goes to the outer object";
  IUnknown* viaInterface = nullptr;
  // This query is delegated, so outer.refs goes from 2 to 3. The two releases below bring it back
  // to 1.
  initDone->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaInterface));
  EXPECT_EQ(viaInterface, &outer);
  EXPECT_EQ(outer.queries, 1);
  viaInterface->Release();
  initDone->Release();
  EXPECT_EQ(outer.refs, 1u);
  // inner goes last because it holds the object's own reference, which the outer count does not
  // cover.
  inner->Release();
  EXPECT_EQ(locks.load(), 0);
}

TEST(AddInLifecycle, InitTakesEveryCallbackAndDoneWithNothingConnectedGivesThemBack) {
  FakeHost host;
  Component component;
  ASSERT_EQ(component->Init(host.Connection()), S_OK);
  // Four matches the callback interfaces FakeHost offers by default: error log, property profile,
  // status line and async event.
  EXPECT_EQ(host.ForeignRefs(), 4u);
  ASSERT_EQ(host.profiles.size(), 1u);
  EXPECT_EQ(host.profiles[0], u"Таврель");
  AddIn& addIn = component.object();
  EXPECT_EQ(addIn.mode, kModeIdle);
  EXPECT_EQ(addIn.currentIndex, -1);
  EXPECT_EQ(addIn.messageCount, 0);
  ASSERT_FALSE(addIn.tempPath.empty());
  // With the separator already at the end, a file name can be appended directly.
  EXPECT_EQ(addIn.tempPath.back(), platform::kPathSeparator);

  EXPECT_EQ(component->Done(), S_OK);
  EXPECT_EQ(host.ForeignRefs(), 0u);
  EXPECT_TRUE(host.errors.empty());
  EXPECT_FALSE(addIn.connection.IsConnected());
}

TEST(AddInLifecycle, DestructionWithoutDoneStillReleasesTheHost) {
  FakeHost host;
  {
    Component component;
    ASSERT_EQ(component->Init(host.Connection()), S_OK);
    // The count has to stay at 4 and not grow to 8, so a repeated Init must not keep both sets of
    // references.
    ASSERT_EQ(component->Init(host.Connection()), S_OK);  // a second Init must not leak
    EXPECT_EQ(host.ForeignRefs(), 4u);
  }
  EXPECT_EQ(host.ForeignRefs(), 0u);
}

// The braces in the table fill Offer in the order errorLog, propertyProfile, statusLine,
// asyncEvent, so {true, true, false, true} withholds only the status line.
struct OfferCase {
  const char* name;
  Offer offer;
};

TEST(AddInLifecycle, HostLackingCallbacksIsServedWithWhatItHas) {
  const OfferCase cases[] = {
      {"nothing", {false, false, false, false}},
      {"no error log", {false, true, true, true}},
      {"no status line", {true, true, false, true}},
      {"no profile", {true, false, true, true}},
      {"error log only", {true, false, false, false}},
  };
  for (const OfferCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host(c.offer);
    Component component;
    ASSERT_EQ(component->Init(host.Connection()), S_OK);
    AddIn& addIn = component.object();
    // These calls are made whatever the host offers, so a missing interface must turn each into a
    // harmless no-op. With all present they leave one error and two status entries, the text and
    // the reset; ResetComponent adds neither.
    addIn.ReportError("x");
    addIn.SetStatus("y");
    addIn.ResetStatus();
    addIn.ResetComponent();
    EXPECT_EQ(host.errors.size(), c.offer.errorLog ? 1u : 0u);
    EXPECT_EQ(host.statusTexts.size(), c.offer.statusLine ? 2u : 0u);
    EXPECT_EQ(host.profiles.size(), c.offer.propertyProfile ? 1u : 0u);
    EXPECT_EQ(component->Done(), S_OK);
    EXPECT_EQ(host.ForeignRefs(), 0u);
  }
}

TEST(AddInLifecycle, InitWithoutAnyConnectionStillWorks) {
  Component component;
  EXPECT_EQ(component->Init(nullptr), S_OK);
  component.object().ReportError("nobody listens");
  EXPECT_EQ(component->Done(), S_OK);
}

TEST(AddInReport, ReachesAddErrorAsTheHostExpectsIt) {
  FakeHost host;
  Component component;
  ASSERT_EQ(component->Init(host.Connection()), S_OK);
  // The component takes windows-1251 text and the host receives UTF-16. The characters ё, №, « and
  // » lie outside the block 0xC0-0xFF that holds А-я, so converting by a fixed offset would fail
  // on them.
  constexpr auto kMessage = Cp1251(u8"Нет текущего сообщения! ё№«»");
  component.object().ReportError(kMessage);
  ASSERT_EQ(host.errors.size(), 1u);
  const ExcepInfoCopy& e = host.errors[0];
  EXPECT_TRUE(e.propertyNameNull);
  EXPECT_EQ(e.wCode, 1006);
  EXPECT_EQ(e.source, u"Таврель");
  EXPECT_EQ(e.description, u"Нет текущего сообщения! ё№«»");
  EXPECT_EQ(e.wReserved, 0);
  EXPECT_TRUE(e.helpFileNull);
  EXPECT_EQ(e.dwHelpContext, 0u);
  EXPECT_EQ(e.pvReserved, nullptr);
  EXPECT_TRUE(e.deferredFillInNull);
  EXPECT_EQ(e.scode, 0);
  component->Done();
}

TEST(AddInInfo, GetInfoStoresVersion1000AtIndexZeroOnly) {
  Component component;
  // The new array's three elements start as VT_EMPTY, so elements 1 and 2 show whether GetInfo
  // wrote past index 0.
  SAFEARRAY* info = SafeArrayCreateVector(VT_VARIANT, 0, 3);
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(component->GetInfo(&info), S_OK);
  for (LONG i = 0; i < 3; ++i) {
    VARIANT value;
    VariantInit(&value);
    ASSERT_EQ(SafeArrayGetElement(info, &i, &value), S_OK);
    if (i == 0) {
      EXPECT_EQ(value.vt, VT_I4);
      EXPECT_EQ(value.lVal, 1000);
    } else {
      EXPECT_EQ(value.vt, VT_EMPTY);
    }
    // SafeArrayGetElement gives a copy that the caller must clear.
    VariantClear(&value);
  }
  SafeArrayDestroy(info);
}

TEST(AddInStore, FreeMessagesLeavesNoRecordCurrentWhateverTheIndex) {
  // With three records, the values cover no selection (-1), each valid index, the first one past
  // the end (3) and one far beyond.
  for (std::int32_t index : {-1, 0, 1, 2, 3, 100}) {
    SCOPED_TRACE(index);
    Component component;
    ASSERT_EQ(component->Init(nullptr), S_OK);
    AddIn& addIn = component.object();
    for (int i = 0; i < 3; ++i) addIn.AppendMessage().subject = "s" + std::to_string(i);
    EXPECT_EQ(addIn.messageCount, 3);
    addIn.currentIndex = index;
    EXPECT_EQ(addIn.CurrentMessage() != nullptr, index >= 0 && index < 3);
    addIn.FreeMessages();
    // The index may still be 2, say, but the store is now empty, so CurrentMessage has to check it
    // against the present count.
    EXPECT_EQ(addIn.CurrentMessage(), nullptr);
    EXPECT_EQ(addIn.messageCount, 0);
    EXPECT_TRUE(addIn.messages.empty());
    EXPECT_EQ(addIn.currentIndex, index) << "the index is left standing";
    component->Done();
  }
}

TEST(AddInStore, AppendMakesTheNewRecordCurrentWithItsStartingValues) {
  Component component;
  AddIn& addIn = component.object();
  addIn.AppendMessage();
  MessageRecord& second = addIn.AppendMessage();
  // Each append moves the index to the new record: -1, then 0, then 1.
  EXPECT_EQ(addIn.currentIndex, 1);
  EXPECT_EQ(addIn.CurrentMessage(), &second);
  EXPECT_EQ(second.attachmentCount, 0);
  EXPECT_EQ(second.attachmentCursor, -1);
  EXPECT_EQ(second.charset, 0);
  EXPECT_EQ(second.transferEncoding, 0);
}

TEST(AddInStore, ResetComponentGoesIdleAndEmptiesTheStore) {
  Component component;
  ASSERT_EQ(component->Init(nullptr), S_OK);
  AddIn& addIn = component.object();
  // The mode is set by hand, so no server connection is needed to leave the idle state.
  addIn.mode = kModeSending;
  addIn.AppendMessage();
  addIn.ResetComponent();
  EXPECT_EQ(addIn.mode, kModeIdle);
  EXPECT_EQ(addIn.messageCount, 0);
  EXPECT_EQ(addIn.CurrentMessage(), nullptr);
  component->Done();
}

}  // namespace
}  // namespace tavrel::host::testing
