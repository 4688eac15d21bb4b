// Per-thread error information, ISupportErrorInfo, and apartment counting.
#include "com/com.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using zt::com::Bstr;
using zt::com::ComPtr;

struct IWidget : IUnknown {
    static constexpr IID iid = zt::com::guid("{9A3B2C51-0001-4E5F-8A9B-0C1D2E3F4A5B}");
    using Base = IUnknown;
};

// Only IWidget is listed for error information. ISupportErrorInfo is answered by the object too,
// but it is not on the list, so asking about it gives S_FALSE.
class Widget final : public zt::com::Object<Widget, IWidget, zt::com::SupportErrorInfoImpl<IWidget>> {};

TEST(ErrorInfo, ThreadLocalAndReadingClears)
{
    // reportError returns the code it was given, so a method can store the error information and
    // fail in one return statement.
    ASSERT_EQ(zt::com::reportError(E_FAIL, IWidget::iid, u"Widget", u"it broke", u"widget.hlp", 12), E_FAIL);

    // Starts as true so that the thread has to disprove it. The join comes before the read, so the
    // two threads do not race on it.
    bool seenElsewhere = true;
    std::thread other([&] {
        ComPtr<IErrorInfo> info;
        seenElsewhere = GetErrorInfo(0, info.put()) == S_OK;
    });
    other.join();
    EXPECT_FALSE(seenElsewhere);

    ComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
    Bstr source, description, help;
    GUID g{};
    std::uint32_t ctx = 0;
    info->GetSource(source.put());
    info->GetDescription(description.put());
    info->GetHelpFile(help.put());
    info->GetGUID(&g);
    info->GetHelpContext(&ctx);
    EXPECT_EQ(source.view(), u"Widget");
    EXPECT_EQ(description.view(), u"it broke");
    EXPECT_EQ(help.view(), u"widget.hlp");
    EXPECT_EQ(g, IWidget::iid);
    EXPECT_EQ(ctx, 12u);

    ComPtr<IErrorInfo> again;
    EXPECT_EQ(GetErrorInfo(0, again.put()), S_FALSE) << "reading cleared it";
    EXPECT_FALSE(again);

    // Setting null clears as well.
    zt::com::reportError(E_FAIL, IWidget::iid, u"Widget", u"x");
    EXPECT_EQ(SetErrorInfo(0, nullptr), S_OK);
    EXPECT_EQ(GetErrorInfo(0, again.put()), S_FALSE);
}

TEST(ErrorInfo, SupportIsAnsweredForListedInterfacesOnly)
{
    auto w = Widget::create();
    ComPtr<ISupportErrorInfo> s = w.As<ISupportErrorInfo>();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->InterfaceSupportsErrorInfo(IWidget::iid), S_OK);
    EXPECT_EQ(s->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
    EXPECT_EQ(s->InterfaceSupportsErrorInfo(IID_ISupportErrorInfo), S_FALSE);
}

TEST(Apartment, CountsPerThreadAndTheFailureHook)
{
    // The test thread may have been initialised by nobody yet.
    ASSERT_EQ(zt::com::apartmentDepth(), 0);
    EXPECT_EQ(OleInitialize(nullptr), S_OK);
    // A nested call gives S_FALSE, even with another threading mode, but it still counts and needs
    // its own uninitialise. Two calls therefore make a depth of 2.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    EXPECT_EQ(zt::com::apartmentDepth(), 2);

    HRESULT onOther = E_FAIL;
    std::thread other([&] {
        onOther = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // The count belongs to the thread, so this thread must balance its own call before it
        // ends.
        CoUninitialize();
    });
    other.join();
    EXPECT_EQ(onOther, S_OK) << "another thread starts at its own count";

    CoUninitialize();
    OleUninitialize();
    EXPECT_EQ(zt::com::apartmentDepth(), 0);
    CoUninitialize(); // unbalanced: nothing happens
    EXPECT_EQ(zt::com::apartmentDepth(), 0);

    // The prepared failure is used up by one call. As that call does not raise the depth, it must
    // not be paired with OleUninitialize.
    zt::com::testing::failNextInitialize(E_OUTOFMEMORY);
    EXPECT_EQ(OleInitialize(nullptr), E_OUTOFMEMORY);
    EXPECT_EQ(zt::com::apartmentDepth(), 0) << "a failed call enters nothing";
    EXPECT_EQ(OleInitialize(nullptr), S_OK) << "only the next call fails";
    OleUninitialize();
}

} // namespace
