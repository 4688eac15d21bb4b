// The server: class objects, registration in the registry store, unloading, the property page and
// the About box.
#include "fixture.h"

#include "proppage.h"
#include "resources.h"
#include "testkit/testkit.h"
#include "ui/dialog.h"
#include "win/registry.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace zt::vistrel::testing {
namespace {

using zt::win::RegRoot;
using zt::win::Registry;

// Path of a class key below ClassesRoot; callers append subkeys such as "\\InprocServer32" to it.
std::string key(const CLSID& c) { return "CLSID\\" + zt::com::toString(c); }

TEST(Module, ClassObjects)
{
    const struct {
        const CLSID* clsid;
        HRESULT want;
    } cases[] = {
        {&CLSID_Vistrel, S_OK},
        {&CLSID_VistrelPropPage, S_OK},
        {&CLSID_VistrelCursor, CLASS_E_CLASSNOTAVAILABLE}, // only the control makes cursors
        {&CLSID_VornGraphics, CLASS_E_CLASSNOTAVAILABLE},
    };
    for (const auto& c : cases) {
        // A new pointer for each row, so the null check below judges this call alone: an object
        // must come back exactly when the result is S_OK, and a refused class must leave the
        // pointer null.
        ComPtr<IClassFactory> f;
        EXPECT_EQ(DllGetClassObject(*c.clsid, IID_IClassFactory, f.putVoid()), c.want) << zt::com::toString(*c.clsid);
        EXPECT_EQ(f != nullptr, c.want == S_OK);
    }
}

TEST(Module, RegistrationAndCreationByProgId)
{
    ASSERT_EQ(DllRegisterServer(), S_OK);
    Registry& reg = Registry::user();
    const std::string ctrlKey = key(CLSID_Vistrel);
    EXPECT_EQ(reg.getString(RegRoot::ClassesRoot, ctrlKey, ""), "Vistrel Control");
    EXPECT_TRUE(reg.keyExists(RegRoot::ClassesRoot, ctrlKey + "\\Insertable"));
    // The status bits are stored as decimal text, so 0xA0191 is looked up as "655761".
    EXPECT_EQ(reg.getString(RegRoot::ClassesRoot, ctrlKey + "\\MiscStatus\\1", ""), std::to_string(0xA0191));
    EXPECT_EQ(reg.getString(RegRoot::ClassesRoot, ctrlKey + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(reg.getString(RegRoot::ClassesRoot, ctrlKey + "\\TypeLib", ""), zt::com::toString(LIBID_VISTRELLib));
    EXPECT_EQ(reg.getString(RegRoot::ClassesRoot, ctrlKey + "\\Version", ""), "1.0");
    EXPECT_EQ(reg.getString(RegRoot::ClassesRoot, key(CLSID_VistrelPropPage), ""), "Vistrel Property Page");
    EXPECT_FALSE(reg.keyExists(RegRoot::ClassesRoot, key(CLSID_VistrelPropPage) + "\\Insertable"));
    const std::string libKey = "TypeLib\\" + zt::com::toString(LIBID_VISTRELLib);
    EXPECT_EQ(reg.getString(RegRoot::ClassesRoot, libKey + "\\1.0", ""), "Vistrel ActiveX Control module");

    // Each registered ProgID leads to a class that creates its object.
    const struct {
        const char* progId;
        const IID* iid;
    } cases[] = {{"VISTREL.VistrelCtrl.1", &DIID__DVistrel}, {"VISTREL.VistrelPropPage.1", &IID_IVistrelPropertyPage}};
    for (const auto& c : cases) {
        auto text = reg.getString(RegRoot::ClassesRoot, std::string(c.progId) + "\\CLSID", "");
        // A missing value has to end the test here, because the text is dereferenced two lines
        // further down.
        ASSERT_TRUE(text) << c.progId;
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromString(zt::com::fromLatin1(*text).c_str(), &clsid), S_OK);
        ComPtr<IUnknown> obj;
        // The class id comes from the registry, not from the constants, and the interface asked
        // for is the class's own. A ProgID that led to the other class would therefore fail here.
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, *c.iid, obj.putVoid()), S_OK) << c.progId;
    }

    ASSERT_EQ(DllUnregisterServer(), S_OK);
    // Unregistering has to take away the ProgID keys and the type library as well as the two class
    // keys; a key that is merely emptied still counts as existing.
    for (const std::string& k : {ctrlKey, key(CLSID_VistrelPropPage), std::string("VISTREL.VistrelCtrl.1"),
                                  std::string("VISTREL.VistrelPropPage.1"), libKey})
        EXPECT_FALSE(reg.keyExists(RegRoot::ClassesRoot, k)) << k;
}

TEST(Module, StoreRefusingWritesFailsOnTheTypeLibrary)
{
    zt::testkit::TempDir dir;
    // "plain" is an ordinary file, so the store's path below, "plain/registry", runs through
    // something that cannot hold entries and nothing can be written there.
    zt::testkit::writeFile(dir.path() / "plain", "not a folder");
    zt::testkit::ScopedEnv env("ZENTRAV_REGISTRY", (dir.path() / "plain" / "registry").string());
    // 0x80040200 is SELFREG_E_TYPELIB. HRESULT is signed, hence the cast before comparing with the
    // unsigned literal.
    EXPECT_EQ(static_cast<std::uint32_t>(DllRegisterServer()), 0x80040200u);
}

TEST(Module, CanUnloadWhileNothingLives)
{
    // Holds only if earlier tests in the same process released all their objects.
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    // Declared outside the block so that it outlives the control: once the block ends, this cursor
    // is the one object the test still holds.
    ComPtr<IVistrelCursor> held;
    {
        Control c;
        EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
        ComPtr<IDispatch> d;
        c.driver.call(dispid::GetCursor, std::int16_t{1}, d.put());
        d->QueryInterface(IID_IVistrelCursor, held.putVoid());
    }
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE); // a host still holds a cursor
    held = nullptr;
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    {
        // The page has a block of its own, so it is released before the last check. A property
        // page keeps the module loaded just as the control does.
        ComPtr<IVistrelPropertyPage> page;
        ASSERT_EQ(CoCreateInstance(CLSID_VistrelPropPage, nullptr, CLSCTX_INPROC_SERVER, IID_IVistrelPropertyPage,
                                   page.putVoid()),
                  S_OK);
        EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    }
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(Module, PropertyPageGridToggle)
{
    Control c;
    ComPtr<IVistrelPropertyPage> page;
    ASSERT_EQ(CoCreateInstance(CLSID_VistrelPropPage, nullptr, CLSCTX_INPROC_SERVER, IID_IVistrelPropertyPage,
                               page.putVoid()),
              S_OK);
    IUnknown* objects[] = {c.disp.get()};
    // The page gets its object before it is activated, which is why the check box can already show
    // the control's GridVisible when the dialog appears.
    ASSERT_EQ(page->SetObjects(1, objects), S_OK);
    QWidget host;
    QWidget* w = nullptr;
    ASSERT_EQ(page->Activate(&host, &w), S_OK);
    auto* dlg = dynamic_cast<zt::ui::Dialog*>(w);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->templateId(), 200u);
    EXPECT_EQ(dlg->dialogTemplate().dlu, QSize(250, 62));
    auto* grid = dynamic_cast<QCheckBox*>(dlg->item(zt::ui::ControlId{201}));
    ASSERT_NE(grid, nullptr);
    // The ampersand only marks the shortcut letter, so the comparison does not depend on where it
    // stands.
    EXPECT_EQ(grid->text().remove('&'), "Grid");
    EXPECT_TRUE(grid->isChecked()); // filled from GridVisible
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);

    grid->click();
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    // Starts as the opposite of what is expected, as it does before each later read, so a getter
    // that wrote nothing would be noticed.
    bool visible = false;
    c->get_GridVisible(&visible);
    EXPECT_TRUE(visible); // nothing changes before Apply
    ASSERT_EQ(page->Apply(), S_OK);
    c->get_GridVisible(&visible);
    EXPECT_FALSE(visible);
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    // A second round, from off to on, shows that Apply leaves the page usable and works in both
    // directions.
    grid->click();
    ASSERT_EQ(page->Apply(), S_OK);
    c->get_GridVisible(&visible);
    EXPECT_TRUE(visible);
    EXPECT_EQ(page->Deactivate(), S_OK);
}

TEST(Module, AboutBoxShowsItsDialog)
{
    std::vector<std::string> seen;
    // Takes the place of showing the box: it notes the contents and returns at once, so the
    // AboutBox call does not wait for a user.
    setDialogRunner([&](zt::ui::Dialog& dlg) {
        // The controls are listed only after the dialog has been created.
        EXPECT_TRUE(dlg.create());
        seen.push_back(std::to_string(dlg.templateId()));
        seen.push_back(dlg.windowTitle().toStdString());
        for (QWidget* w : dlg.controls()) {
            // Labels without text, as one showing just a picture would be, are left out of the
            // list.
            if (auto* l = dynamic_cast<QLabel*>(w); l && !l->text().isEmpty())
                seen.push_back(l->text().toStdString());
            if (auto* b = dynamic_cast<QPushButton*>(w))
                seen.push_back(b->text().toStdString());
        }
        return 1;
    });
    Control c;
    ASSERT_EQ(c.driver.call(dispid::AboutBox), S_OK);
    // The runner refers to the local list, so it is removed before that list goes away.
    setDialogRunner(nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "About Vistrel Control", "Vistrel Control, Version 2.16", "OK"}));
}

TEST(Module, Resources)
{
    // Texts are compared character by character; "/n" is a slash and an n, not a line break. The
    // last row, id 3, expects an empty text.
    const struct {
        std::uint32_t id;
        const char* text;
    } strings[] = {{1, "Vistrel Control"},
                   {2, "Vistrel Property Page"},
                   {200, "General"},
                   {32770, "Disable/Enable grid./nDisable/Enable grid."},
                   {32771, "Redifines grid color./nRedifines grid color."},
                   {32772, "Redefines background color./nRedefines background color."},
                   {3, ""}};
    for (const auto& s : strings)
        EXPECT_EQ(resourceString(s.id), s.text) << s.id;
    auto grid = menuResource(102);
    ASSERT_EQ(grid.size(), 1u);
    EXPECT_EQ(grid[0].text, "VISTREL");
    ASSERT_EQ(grid[0].items.size(), 3u);
    EXPECT_EQ(grid[0].items[1].text, "Grid &Color...");
    auto cursor = menuResource(209);
    ASSERT_EQ(cursor.size(), 1u);
    ASSERT_EQ(cursor[0].items.size(), 3u);
    EXPECT_EQ(cursor[0].items[0].text, "None");
    EXPECT_EQ(cursor[0].items[2].text, "Hide");
    // An id without a menu gives an empty list.
    EXPECT_TRUE(menuResource(5).empty());
    // Qt gives a pixmap only for cursors made from an image, so a standard shape would fail here.
    for (std::uint32_t id : {201u, 202u, 211u})
        EXPECT_FALSE(mouseCursor(id).pixmap().isNull()) << id;
    EXPECT_FALSE(stripIcon(0).isNull());
    EXPECT_FALSE(controlIcon().isNull());
}

} // namespace
} // namespace zt::vistrel::testing
