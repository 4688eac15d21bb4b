// The control's dispatch wrapper: every member calls its dispatch number with the kind of call and
// the argument types the control expects, and reads results back. A spectrum view whose control is
// such a recording object shows the calls of the persistence commands.
#include "axview_fixture.h"

#include "com/server.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

namespace d = zt::vistrel::dispid;

// Records each call and answers getters with a value of the asked-for result.
class SpyDispatch final : public zt::com::Object<SpyDispatch, IDispatch> {
public:
    // One recorded call, cut down to what the wrapper tests compare. The defaulted equality covers
    // the number, the kind and the types in order, so two swapped arguments fail as surely as a
    // wrong number. Argument values are not part of it.
    struct Call {
        DISPID id = 0;
        std::uint16_t flags = 0;
        std::vector<VARTYPE> args; // natural order
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    std::vector<std::int32_t> persistence; // the values SetPersistenceTime was called with
    // Handed to any call that asks for a result, whatever its dispatch number, so a test sets it
    // just before the getter it wants to check.
    zt::com::Variant answer;

    HRESULT GetTypeInfoCount(std::uint32_t* n) override { return *n = 0, S_OK; }
    HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, std::uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, std::uint16_t flags, DISPPARAMS* p, VARIANT* result, EXCEPINFO*,
                   std::uint32_t*) override
    {
        Call c{id, flags, {}};
        // DISPPARAMS stores the arguments last first, so counting down from cArgs restores the
        // order of the call. With the three arguments of EnableCursor it reads indexes 2, 1, 0 and
        // records I2, I4, DISP. A null p starts the count at 0 and records no arguments.
        for (std::uint32_t i = p ? p->cArgs : 0; i > 0; --i)
            c.args.push_back(p->rgvarg[i - 1].vt);
        calls.push_back(c);
        // lVal is read without a look at vt, which holds only while the wrapper sends a VT_I4
        // here; the table of cases below pins that type.
        if (id == d::SetPersistenceTime && p && p->cArgs == 1)
            persistence.push_back(p->rgvarg[0].lVal);
        // A caller that wants no result passes null. VariantCopy clears the target before it
        // copies, so the caller must have initialised it.
        if (result)
            VariantCopy(result, &answer);
        return S_OK;
    }
};

// Makes SpyDispatch objects in place of the spectrum display control, while registered.
class SpyFactory final : public zt::com::Object<SpyFactory, IClassFactory> {
public:
    // A reference of the factory's own: it lets the test reach the object behind the view and
    // keeps that object alive whatever the view releases. Another CreateInstance would replace it.
    ComPtr<SpyDispatch> made;
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        // COM's answer for a class that cannot be part of an outer object; ppv is left untouched.
        if (outer)
            return CLASS_E_NOAGGREGATION;
        made = SpyDispatch::create();
        // Getters answer a 32-bit zero until a test sets another value.
        made->answer = zt::com::Variant(std::int32_t{0});
        return made->QueryInterface(riid, ppv);
    }
    HRESULT LockServer(std::int32_t) override { return S_OK; }
};

class AxSpyControlTest : public axtest::AxFixture {};

} // namespace

TEST_F(AxSpyControlTest, OverdrawAndEraseSetThePersistenceOfTheControl)
{
    ComPtr<SpyFactory> factory = SpyFactory::create();
    std::uint32_t cookie = 0;
    // The registration has to stand before the view is made, because the class is looked up at the
    // moment the control is created.
    ASSERT_EQ(CoRegisterClassObject(zt::vistrel::CLSID_Vistrel, factory.get(), CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    ZTAxView* view = NewView();
    // Revoked before the checks on the view, since a failing ASSERT leaves the test at once and
    // would keep the factory registered for the tests that follow. The object already made is not
    // affected.
    CoRevokeClassObject(cookie);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(factory->made);
    SpyDispatch& spy = *factory->made;
    // The steps share one view and build on each other: the erase expects {0, -1} only because the
    // step before it left the persistence at -1. Reordering them changes the expected calls.
    struct Step {
        const char* name;
        zt::ui::CommandId command;
        std::vector<std::int32_t> calls; // SetPersistenceTime's arguments
        std::int32_t persistence;
    } steps[] = {
        {"overdraw on", ztaxcmd::OverdrawMode, {-1}, -1},
        {"erase with persistence on: cleared, then back", ztaxcmd::EraseDisplay, {0, -1}, -1},
        {"overdraw off", ztaxcmd::OverdrawMode, {0}, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // Drops what earlier steps and the creation of the view recorded, so that the comparison
        // sees this command's calls alone.
        spy.persistence.clear();
        view->runCommand(s.command);
        EXPECT_EQ(spy.persistence, s.calls);
        // The erase ends with the same value it began with, so this also shows that the 0 sent in
        // between does not stay behind as the view's own setting.
        EXPECT_EQ(view->GetPersistenceTime(), s.persistence);
    }
}

TEST(VistrelWrapper, EveryMemberCallsItsDispatchNumberWithTheControlsTypes)
{
    constexpr std::uint16_t G = DISPATCH_PROPERTYGET, P = DISPATCH_PROPERTYPUT, M = DISPATCH_METHOD;
    constexpr VARTYPE I2 = VT_I2, I4 = VT_I4, R8 = VT_R8, DISP = VT_DISPATCH, STR = VT_BSTR;
    // Null pointers are enough here: the table compares types, and a null interface still has to
    // travel as VT_DISPATCH.
    IDispatch* none = nullptr;
    IDispatch* cursor = nullptr;
    // The dispatch numbers are written out as literals instead of using the constants of the
    // dispid namespace, so a changed constant shows up as a failure and is not silently followed.
    struct Case {
        const char* name;
        std::function<void(CVistrelWrapper&)> run;
        SpyDispatch::Call expected;
    } cases[] = {
        {"ReadyState", [](auto& w) { w.GetReadyState(); }, {-525, G, {}}},
        {"Graphics get", [](auto& w) { w.GetGraphics(); }, {6, G, {}}},
        {"Graphics put", [&](auto& w) { w.SetGraphics(none); }, {6, P, {DISP}}},
        {"Start get", [](auto& w) { w.GetStart(); }, {7, G, {}}},
        {"Start put", [](auto& w) { w.SetStart(1.5); }, {7, P, {R8}}},
        {"Finish get", [](auto& w) { w.GetFinish(); }, {8, G, {}}},
        {"Finish put", [](auto& w) { w.SetFinish(2.5); }, {8, P, {R8}}},
        {"HorStep get", [](auto& w) { w.GetHorStep(); }, {9, G, {}}},
        {"HorStep put", [](auto& w) { w.SetHorStep(0.1); }, {9, P, {R8}}},
        {"VertStep get", [](auto& w) { w.GetVertStep(); }, {10, G, {}}},
        {"VertStep put", [](auto& w) { w.SetVertStep(0.1); }, {10, P, {R8}}},
        {"MouseMode get", [](auto& w) { w.GetMouseMode(); }, {11, G, {}}},
        {"MouseMode put", [](auto& w) { w.SetMouseMode(2); }, {11, P, {I4}}},
        {"GridColor get", [](auto& w) { w.GetGridColor(); }, {1, G, {}}},
        {"GridColor put", [](auto& w) { w.SetGridColor(0x808080); }, {1, P, {I4}}},
        {"NumVertDiv get", [](auto& w) { w.GetNumVertDiv(); }, {2, G, {}}},
        {"NumVertDiv put", [](auto& w) { w.SetNumVertDiv(8); }, {2, P, {I4}}},
        {"NumHorDiv get", [](auto& w) { w.GetNumHorDiv(); }, {3, G, {}}},
        {"NumHorDiv put", [](auto& w) { w.SetNumHorDiv(10); }, {3, P, {I4}}},
        {"BackColor get", [](auto& w) { w.GetBackColor(); }, {4, G, {}}},
        {"BackColor put", [](auto& w) { w.SetBackColor(0); }, {4, P, {I4}}},
        {"GridVisible get", [](auto& w) { w.GetGridVisible(); }, {5, G, {}}},
        {"GridVisible put", [](auto& w) { w.SetGridVisible(1); }, {5, P, {I4}}},
        {"SetVertPosition", [](auto& w) { w.SetVertPosition(0.25); }, {12, M, {R8}}},
        {"SetHorPosition", [](auto& w) { w.SetHorPosition(0.25); }, {13, M, {R8}}},
        {"AddGraphicFromFile", [](auto& w) { w.AddGraphicFromFile("a.sig"); }, {15, M, {STR}}},
        {"SetPersistenceTime", [](auto& w) { w.SetPersistenceTime(-1); }, {14, M, {I4}}},
        {"EnableCursor", [&](auto& w) { w.EnableCursor(1, 1, none); }, {16, M, {I2, I4, DISP}}},
        {"IsCursorEnabled", [](auto& w) { w.IsCursorEnabled(0); }, {17, M, {I2}}},
        {"EnableTrackMode", [](auto& w) { w.EnableTrackMode(1); }, {18, M, {I4}}},
        {"IsTrackModeEnabled", [](auto& w) { w.IsTrackModeEnabled(); }, {19, M, {}}},
        {"GetCursor", [&](auto& w) { w.GetCursor(1, &cursor); }, {20, M, {I2, VARTYPE(VT_BYREF | VT_DISPATCH)}}},
        {"DetachCursorForRemovedChannel", [&](auto& w) { w.DetachCursorForRemovedChannel(none); }, {21, M, {DISP}}},
        {"SetPrinting", [](auto& w) { w.SetPrinting(1); }, {22, M, {I4}}},
        {"AboutBox", [](auto& w) { w.AboutBox(); }, {-552, M, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder for each case, so that exactly one call can be demanded below and no case
        // sees the calls of another.
        ComPtr<SpyDispatch> spy = SpyDispatch::create();
        CVistrelWrapper w(spy.get());
        c.run(w);
        // Fatal, because the next check reads the first element; it also catches a member that
        // calls the control twice.
        ASSERT_EQ(spy->calls.size(), 1u);
        EXPECT_EQ(spy->calls[0], c.expected);
    }
}

TEST(VistrelWrapper, ResultsComeBackTypedAndAFailedCallAnswersZero)
{
    ComPtr<SpyDispatch> spy = SpyDispatch::create();
    CVistrelWrapper w(spy.get());
    spy->answer = zt::com::Variant(std::int16_t{2});
    EXPECT_EQ(w.GetMouseMode(), 2) << "the control answers a short";
    // A true boolean VARIANT holds the 16-bit value -1, and the sign survives the way back.
    // Callers must therefore test for nonzero and not compare with 1.
    spy->answer = zt::com::Variant(true);
    EXPECT_EQ(w.IsCursorEnabled(0), -1) << "a boolean answer reads as -1";
    spy->answer = zt::com::Variant(1234.5);
    EXPECT_EQ(w.GetFinish(), 1234.5);

    // With no control attached a getter gives the zero of its type, which cannot be told from a
    // real zero; only the HRESULT of a method shows the failure.
    CVistrelWrapper detached;
    EXPECT_EQ(detached.GetFinish(), 0.0);
    EXPECT_EQ(detached.GetGraphics().get(), nullptr);
    EXPECT_TRUE(FAILED(detached.SetPersistenceTime(0)));
}
