// The display's "Display %02d" node through an in-memory storage: the keys and their order, a
// round trip, keys and nodes that are missing or hold no usable number, and the stored count.
#include "view_fixture.h"
#include "../../model/tests/memory_storage.h"
#include "../../model/tests/signal_file.h"

#include "model/ZTFileHelpers.h"
#include "testkit/testkit.h"

#include "model/SettingValue.h"
#include "model/ZTSteppedVariable.h"
#include "ui/application.h"
#include "ui/mainframe.h"
#include "views/ZTChildFrm.h"

#include <QMdiArea>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <tuple>

namespace {


// The node path with index 0, which Save and Load both use. The backslash separates the levels of
// a section name.
const std::string kSection = "System 00\\Display 00";

class DisplaySettings : public SystemFixture {
protected:
    // Saves the display as node 0 of a system node into the storage.
    void Save(ZTDisplay* display)
    {
        // The tree lives only for this call. SaveSettings fills it, and root.Save then writes it
        // into the storage, which keeps what earlier saves wrote unless it is cleared.
        ZTCompositeSettingValue root("System 00");
        display->SaveSettings(0, &root);
        root.Save(&storage);
    }

    // Reads the storage into a declared tree and restores the display from node 0.
    void Load(ZTDisplay* display)
    {
        // Kept as a member, since tests ask it for the stored display count after the load.
        tree = std::make_unique<ZTCompositeSettingValue>("System 00");
        // Every possible display is declared before loading, because the load fills declared
        // items. The stored count therefore cannot be read off the number of nodes.
        for (int i = 0; i < ZTDisplay::kMaxDisplays; ++i)
            ZTDisplay::BuildSettingsTemplate(tree.get(), i);
        tree->Load(&storage);
        display->LoadSettings(0, tree.get());
    }

    std::string Name(int channel) const
    {
        std::string name;
        Channel(channel)->GetName(&name);
        return name;
    }

    // Compares the whole message and not a part of it, so the expected texts must match to the
    // last character.
    bool Progressed(const std::string& text) const
    {
        return std::find(services.progress.begin(), services.progress.end(), text) != services.progress.end();
    }

    MemoryStorage storage;
    std::unique_ptr<ZTCompositeSettingValue> tree;
};

TEST_F(DisplaySettings, WritesItsKeysInOrderAndRestoresThem)
{
    ZTDisplay* saved = OpenDisplay();
    saved->SetTimeBase(2e-6f);
    saved->ApplyTimeBase();
    // Set after the time base has been applied, so nothing that call does to the view can replace
    // the value to be saved.
    saved->SetLeftTime(-7e-6);
    saved->SetPersistence(2000);
    saved->SetCursorTime(0, 3e-6);
    // The cursor is tied to channel 1's trace, which the file records by the channel's name. The
    // restored display must find its own trace of that channel and not the saved display's object.
    saved->GetGraphicCursor(0)->SetTrace(saved->FindTrace(Channel(1)));
    saved->SetTriggerLines(false);
    saved->SetGridColor(0x123456, true);
    saved->SetXAxisShown(false);
    Save(saved);

    // The order is compared as well as the set, so a key that moves within the file fails here.
    const std::vector<std::string> order = {"TimeBase",     "Persist",      "Cursor1",   "Cursor1Trace", "TriggerPosition",
                                            "TriggerLines", "ZeroLines",    "XAxis",     "YAxis",        "GridLines",
                                            "GridColor",    "BackgroundColor", "XAxisColor", "YAxisColor", "WindowRect"};
    EXPECT_EQ(storage.KeysOf(kSection), order); // cursor 2 is hidden: no keys of it
    // The trace nodes are named by channel number and not by position in the display. Each also
    // stores the channel's name.
    for (int i = 0; i < kChannels; ++i) {
        char section[64];
        std::snprintf(section, sizeof section, "%s\\Trace %02d", kSection.c_str(), Channel(i)->GetNumber());
        EXPECT_EQ(storage.Read(section, "ChannelName"), Name(i)) << section;
    }

    ZTDisplay* restored = OpenDisplay();
    restored->SetCursorTime(1, 1e-6); // shown before, hidden by the setup
    Load(restored);
    // Compared with a tolerance because the value was given as a float; 2e-6 has no exact binary
    // form in either type.
    EXPECT_NEAR(restored->GetTimeBase(), 2e-6, 1e-12);
    // The visible span is ten times the time base: 2e-6 gives 20e-6.
    EXPECT_NEAR(restored->GetVisibleSpan(), 20e-6, 1e-10);
    EXPECT_DOUBLE_EQ(restored->GetLeftTime(), -7e-6);
    EXPECT_EQ(restored->GetPersistence(), 2000);
    EXPECT_TRUE(restored->GetGraphicCursor(0)->IsShown());
    EXPECT_DOUBLE_EQ(restored->GetGraphicCursor(0)->GetTime(), 3e-6);
    EXPECT_EQ(restored->GetGraphicCursor(0)->GetTrace(), restored->FindTrace(Channel(1)));
    EXPECT_FALSE(restored->GetGraphicCursor(1)->IsShown());
    EXPECT_FALSE(restored->GetTriggerLines());
    EXPECT_TRUE(restored->GetZeroLines());
    EXPECT_EQ(restored->GetGridColor(), 0x123456u);
    EXPECT_FALSE(restored->IsXAxisShown());
    EXPECT_EQ(restored->GetBackgroundColor(), ZTView::kDefaultBackgroundColor);
    EXPECT_TRUE(Progressed("Display 00: Restoring TimeBase"));
    // Only index 0 is stored, so the count is 1 although the tree declares kMaxDisplays nodes.
    EXPECT_EQ(ZTDisplay::GetStoredDisplayCount(tree.get()), 1);
}

TEST_F(DisplaySettings, PersistZeroStaysZero)
{
    ZTDisplay* saved = OpenDisplay();
    Save(saved);
    EXPECT_EQ(storage.Read(kSection, "Persist"), "0");
    ZTDisplay* restored = OpenDisplay();
    // Any value other than 0, so that a load which leaves persistence alone is noticed.
    restored->SetPersistence(500);
    Load(restored);
    EXPECT_EQ(restored->GetPersistence(), 0);
    // A stored 0 goes the way of a missing value and takes the default, which is 0 as well. The
    // result is right, but the progress text is the one for defaults.
    EXPECT_TRUE(Progressed("Display 00: Restoring default value for Persist"));

    // Infinite persistence goes through the file as 0xFFFFFFFF.
    saved->SetPersistence(ZTView::kPersistInfinite);
    storage.Clear();
    Save(saved);
    Load(restored);
    EXPECT_EQ(restored->GetPersistence(), ZTView::kPersistInfinite);
}

TEST_F(DisplaySettings, MissingNodeResetsEverythingAndShowsEveryChannel)
{
    ZTDisplay* display = OpenDisplay();
    // One trace is hidden and another removed: the reset must show the first again and add the
    // second anew.
    display->HideTrace(display->FindTrace(Channel(1)));
    display->RemoveTraceOfChannel(Channel(2));
    display->SetTimeBase(1e-3f);
    display->SetGridColor(0x010101, false);
    display->SetCursorTime(0, 1e-6);
    // Another display's node is stored, this one's is not.
    storage.Write("System 00\\Display 03", "TimeBase", "1e-06");
    Load(display);

    EXPECT_TRUE(Progressed("Display 00: Restoring Restoring default values."));
    EXPECT_NEAR(display->GetTimeBase(), 5e-6, 1e-12);
    EXPECT_EQ(display->GetGridColor(), ZTView::kDefaultGridColor);
    EXPECT_FALSE(display->GetGraphicCursor(0)->IsShown());
    ASSERT_EQ(display->GetTraceList().size(), 3u);
    for (ZTTrace* t : display->GetTraceList())
        EXPECT_TRUE(t->IsVisible());
    // Time zero lies in the middle of the view. With the default time base of 5e-6 and ten times
    // that as span, the left edge is at -25e-6.
    EXPECT_NEAR(display->GetLeftTime(), -display->GetVisibleSpan() / 2, 1e-12);
    // The highest stored index is 3, so the count is 4 although displays 0 to 2 are not in the
    // file.
    EXPECT_EQ(ZTDisplay::GetStoredDisplayCount(tree.get()), 4);
}

TEST_F(DisplaySettings, CursorTraceNamesAreMatchedExactly)
{
    ZTDisplay* display = OpenDisplay();
    display->RemoveTraceOfChannel(Channel(2));
    struct Case {
        std::string name;
        ZTTrace* expected;
    };
    // Only a name that is exactly that of a channel with a trace in this display gives a trace. A
    // blank at the end is not trimmed away. In the other cases the cursor is still shown at its
    // stored time, just without a trace.
    const Case cases[] = {
        {"None", nullptr},
        {Name(1), display->FindTrace(Channel(1))},
        {Name(2), nullptr}, // a channel without a trace in this display
        {Name(1) + " ", nullptr},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so no key of the case before is read.
        storage.Clear();
        storage.Write(kSection, "Cursor1", "2e-06");
        storage.Write(kSection, "Cursor1Trace", c.name);
        Load(display);
        EXPECT_TRUE(display->GetGraphicCursor(0)->IsShown()) << c.name;
        EXPECT_EQ(display->GetGraphicCursor(0)->GetTrace(), c.expected) << c.name;
        EXPECT_DOUBLE_EQ(display->GetGraphicCursor(0)->GetTime(), 2e-6) << c.name;
    }
}

TEST_F(DisplaySettings, ValuesThatAreNoNumberCountAsMissing)
{
    ZTDisplay* display = OpenDisplay();
    struct Case {
        const char* key;
        const char* text;
    };
    // "nan" and "inf" are texts a number parser may well accept, and -1e-6 is a finite number but
    // no time base. All of them must lead to the same state as a missing key.
    const Case cases[] = {{"TimeBase", "nan"}, {"TimeBase", "inf"}, {"TimeBase", "-1e-6"},
                          {"TriggerPosition", "nan"}, {"Cursor1", "inf"}, {"Cursor2", "nan"}};
    for (const Case& c : cases) {
        // Moves the display away from its defaults before each load, so the default values found
        // below can only come from the load.
        display->SetTimeBase(1e-3f);
        display->ApplyTimeBase();
        display->SetLeftTime(1.0);
        storage.Clear();
        storage.Write(kSection, "GridLines", "1"); // the node itself was read
        storage.Write(kSection, c.key, c.text);
        Load(display);
        // The time base returns to its default even where the unusable text belongs to another
        // key, because the time base is then missing from the file.
        EXPECT_NEAR(display->GetTimeBase(), 5e-6, 1e-12) << c.key << " " << c.text;
        EXPECT_TRUE(std::isfinite(display->GetLeftTime())) << c.key << " " << c.text;
        EXPECT_NEAR(display->GetLeftTime(), -display->GetVisibleSpan() / 2, 1e-12) << c.key << " " << c.text;
        EXPECT_FALSE(display->GetGraphicCursor(0)->IsShown()) << c.key << " " << c.text;
        EXPECT_FALSE(display->GetGraphicCursor(1)->IsShown()) << c.key << " " << c.text;
    }
}

TEST_F(DisplaySettings, StoredCountIsTheHighestStoredIndexPlusOne)
{
    struct Case {
        std::vector<int> stored;
        int count;
    };
    // Gaps count and the order of writing does not: indexes 0 and 2 give 3, and 5 written before 1
    // still gives 6. An empty file gives 0.
    const Case cases[] = {{{}, 0}, {{0}, 1}, {{0, 2}, 3}, {{15}, 16}, {{5, 1}, 6}};
    for (const Case& c : cases) {
        // A storage of its own for each case, so the indexes of one cannot raise the count of the
        // next.
        MemoryStorage file;
        for (int i : c.stored) {
            char section[64];
            std::snprintf(section, sizeof section, "System 00\\Display %02d", i);
            file.Write(section, "ZeroLines", "1");
        }
        ZTCompositeSettingValue root("System 00");
        for (int i = 0; i < ZTDisplay::kMaxDisplays; ++i)
            ZTDisplay::BuildSettingsTemplate(&root, i);
        root.Load(&file);
        EXPECT_EQ(ZTDisplay::GetStoredDisplayCount(&root), c.count) << c.stored.size();
    }
}

TEST_F(DisplaySettings, TemplateDeclaresEveryKeyTraceAndZoomNode)
{
    ZTCompositeSettingValue root("System 00");
    ZTDisplay::BuildSettingsTemplate(&root, 7);
    // Node names carry two digits, so index 7 is "Display 07". The cast gives null for a plain
    // value, which the next line rules out before the node is used.
    auto* node = dynamic_cast<ZTCompositeSettingValue*>(root.GetItem("Display 07"));
    ASSERT_NE(node, nullptr);
    // The 15 keys of the saved order in the first test and the two of cursor 2, which are declared
    // even though a hidden cursor writes none, then the trace and zoom nodes. A new key has to be
    // counted here too.
    EXPECT_EQ(node->GetCount(), 17 + ZTDisplay::kMaxTraceNodes + ZTDisplay::kZoomNodes);
    double timeBase = 0;
    node->GetItem("TimeBase")->GetDouble(&timeBase);
    // A declared time base that nothing was loaded into holds DBL_MAX, which GetDouble hands out
    // unchanged.
    EXPECT_EQ(timeBase, DBL_MAX);
    EXPECT_NO_THROW(node->GetItem("Trace 63")->GetParent());
    auto* zoom = dynamic_cast<ZTCompositeSettingValue*>(node->GetItem("Zoom 03"));
    ASSERT_NE(zoom, nullptr);
    EXPECT_EQ(zoom->GetCount(), 6);
}

TEST_F(DisplaySettings, WindowRectangleIsKeptInsideTheWorkspace)
{
    zt::ui::Application app;
    zt::ui::MainFrame main;
    app.setMainFrame(&main);
    // The main window gets a size and is shown before the child is placed, so the workspace the
    // rectangle is checked against has its real extent.
    main.resize(800, 600);
    main.show();
    auto* child = new ZTChildFrm(&main);
    auto* display = new ZTDisplay;
    // The display belongs to the system and sits in its child frame before Load runs, since the
    // stored rectangle applies to that frame.
    system->addView(display);
    child->attachView(display);
    child->show();
    // Far outside the workspace, and larger than it: "top,bottom,left,right".
    storage.Write(kSection, "WindowRect", "5000,9000,4000,9000");
    Load(display);
    // The limit is the viewport of the MDI area, which is smaller than the 800 by 600 main window
    // wherever that has menus or bars.
    const QRect area = main.mdiArea()->viewport()->rect();
    const QRect placed = child->geometryInArea();
    EXPECT_TRUE(area.contains(placed)) << placed.x() << "," << placed.y() << " " << placed.width() << "x"
                                       << placed.height();

    // A sensible rectangle is taken as it is, and saved back relative to the workspace.
    storage.Clear();
    storage.Write(kSection, "WindowRect", "10,210,20,320");
    Load(display);
    // From top 10, bottom 210, left 20 and right 320 come x 20, y 10, width 300 and height 200.
    // Note that the file puts the vertical pair first and QRect takes x first.
    EXPECT_EQ(child->geometryInArea(), QRect(20, 10, 300, 200));
    storage.Clear();
    Save(display);
    EXPECT_EQ(storage.Read(kSection, "WindowRect"), "10,210,20,320");
    delete child; // the frame goes with its display
}

} // namespace

// A file channel's trace with its own colour, style, position and scale comes back in a new
// display after the channel was opened again from the same file, and paints the same pixels.
TEST_F(DisplaySettings, TraceSettingsComeBackAndPaintTheSame)
{
    zt::testkit::TempDir dir{"tracesettings"};
    const std::string path = (dir.path() / "ramp.sig").string();
    ASSERT_NO_FATAL_FAILURE(WriteSignalFile(path));
    // Probes the header anew on each call and builds a new channel with number 5, so that the
    // second opening shares nothing with the first but the file. The number leads to the name "Ch
    // 05" and the node "Trace 05".
    auto openFile = [&] {
        int64_t pre = 0, post = 0;
        int32_t records = 0;
        EXPECT_TRUE(ProbeSignalFileHeader(path, &pre, &post, &records));
        auto* c = new ZTChannel(system.get(), path, 0, records, pre, post);
        EXPECT_TRUE(c->SetNumber(5));
        EXPECT_TRUE(system->AddChannel(c, ZTSystem::kNoView, false));
        return c;
    };
    ZTChannel* file = openFile();
    system->SetStatusWord(0x1A);
    ZTDisplay* saved = OpenDisplay();
    saved->ResizePlot(300, 400, nullptr);
    saved->SetTimeBase(1e-7f);
    saved->ApplyTimeBase();
    saved->SetLeftTime(-2e-7);
    // Adds a trace only if the display does not already have one for this channel, so there is a
    // single trace to set up and find again.
    if (!saved->FindTrace(file))
        saved->AddTraceOfChannel(file, true);
    ZTTrace* trace = saved->FindTrace(file);
    ASSERT_NE(trace, nullptr);
    saved->ShowTrace(trace);
    // The colour is set on the channel, while pen, draw style, scale and position belong to the
    // trace. Both must come back from the one trace node.
    file->SetColor(0x3080F0, true);
    trace->SetPenStyle(2);
    trace->SetPenWidth(3);
    trace->SetDrawStyle(0);
    trace->SetVerticalScale(0.5);
    trace->SetPosition(1.5);
    Save(saved);
    const QImage before = RenderView(*saved, 400, 300);
    // Looks for one pixel of exactly the trace's colour. The channel's value has red in its lowest
    // byte, so 0x3080F0 is red F0, green 80 and blue 30 in the image.
    auto paintsTheColour = [](const QImage& image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) == qRgb(0xF0, 0x80, 0x30))
                    return true;
        return false;
    };
    // Without this, two pictures that both lack the trace would be equal and the comparison below
    // would prove nothing.
    ASSERT_TRUE(paintsTheColour(before)); // the trace is in the picture
    EXPECT_EQ(storage.Read(kSection + "\\Trace 05", "PenStyle"), "2");

    // The same file opened again, as a restart would: standard colour, default trace.
    displays.erase(std::find(displays.begin(), displays.end(), saved));
    // The display is taken off the fixture's list, detached and deleted before the channel is
    // removed, because its trace still refers to that channel.
    saved->detachFromDocument();
    delete saved;
    system->RemoveChannel(file); // deletes the file channel
    openFile();
    ZTDisplay* restored = OpenDisplay();
    // The same plot size as for the first picture; otherwise the pixels could not be compared.
    restored->ResizePlot(300, 400, nullptr);
    Load(restored);
    const QImage after = RenderView(*restored, 400, 300);
    EXPECT_TRUE(before == after);
    // Looked up by name because the first channel no longer exists and the file pointer must not
    // be used after its removal.
    ZTTrace* back = restored->FindTrace(system->FindChannelByName("Ch 05"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetPenStyle(), 2);
    EXPECT_DOUBLE_EQ(back->GetPosition(), 1.5);
}
