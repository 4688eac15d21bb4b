/*
 * Checks how documents, views and frames create, number and destroy one another, and how a
 * template assembles the three. The test doubles write to vectors and flags held by the test, so
 * the results stay readable after the objects have deleted themselves. Control usually enters
 * through a document, template or frame call, comes back through an overridden hook, and is then
 * judged from those records. Documents and frames are mostly heap objects that go away by
 * themselves, so a pointer to one is dead after the call that closes it.
 */
#include "uicore/document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace zt::ui {
namespace {

// One received onUpdate call. The receiving view is stored beside the arguments because several
// views share one log, and their order in it is the order of delivery.
struct Update {
    View* view;
    View* sender;
    std::intptr_t hint;
    void* object;
};

class TestView : public View {
public:
    explicit TestView(std::vector<Update>* log = nullptr) : log_(log) {}
    void onUpdate(View* sender, std::intptr_t hint, void* object) override
    {
        // A null log makes the view a silent one, for tests that only need a view to exist.
        if (log_)
            log_->push_back({this, sender, hint, object});
    }
    bool isViewVisible() const override { return visible; }
    bool visible = true;

private:
    std::vector<Update>* log_;
};

class TestFrame : public Frame {
public:
    // The frame lists itself here and takes itself out in its destructor, so an empty list means
    // that every frame made on it has been destroyed. The list must outlive the frames.
    explicit TestFrame(std::vector<TestFrame*>* live) : live_(live) { live_->push_back(this); }
    ~TestFrame() override { std::erase(*live_, this); }
    void destroyFrame() override
    {
        // The view is taken down while the frame is still whole. The frame then deletes itself, so
        // it must have come from new, and callers must not touch it afterwards.
        destroyView();
        delete this;
    }

private:
    std::vector<TestFrame*>* live_;
};

class TestDoc : public Document {
public:
    explicit TestDoc(bool* deleted = nullptr, std::size_t* viewsSeenOut = nullptr)
        : deleted_(deleted), viewsSeenOut_(viewsSeenOut)
    {
    }
    ~TestDoc() override
    {
        // The flag belongs to the test and has to outlive the document; it is the way to see a
        // deletion without touching the dead object.
        if (deleted_)
            *deleted_ = true;
    }
    bool onNewDocument() override
    {
        // Sampled during the call, because the views may already be gone by the time the test
        // looks, as when a failed open is undone.
        if (viewsSeenOut_)
            *viewsSeenOut_ = views().size();
        return newResult;
    }
    bool newResult = true;

private:
    bool* deleted_;
    std::size_t* viewsSeenOut_;
};

// A document with frames that the test owns directly.
struct Fixture {
    std::vector<TestFrame*> frames;
    // The view gets its frame before the document lists it, since addView already leads to the
    // numbering of frames. The returned pointer is valid until the frame is destroyed.
    TestFrame* addFrame(Document& d, TestView* v)
    {
        auto* f = new TestFrame(&frames);
        f->attachView(v);
        d.addView(v);
        return f;
    }
};

TEST(Document, UpdateAllViewsSkipsSenderAndKeepsOrder)
{
    std::vector<Update> log;
    Fixture fx;
    auto* doc = new TestDoc;
    TestView *a = new TestView(&log), *b = new TestView(&log), *c = new TestView(&log);
    fx.addFrame(*doc, a);
    fx.addFrame(*doc, b);
    fx.addFrame(*doc, c);
    int x = 0;
    // With b as sender, a and c are to be told, in the order they were added, each with hint 3 and
    // the address of x.
    doc->updateAllViews(b, 3, &x);
    // An assertion that stops the test, as the next lines index the log.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].view, a);
    EXPECT_EQ(log[1].view, c);
    for (const Update& u : log) {
        EXPECT_EQ(u.sender, b);
        EXPECT_EQ(u.hint, 3);
        EXPECT_EQ(u.object, &x);
    }
    // Closing destroys the three frames and, through the last view, the document itself, so doc is
    // not used again.
    doc->onCloseDocument();
    EXPECT_TRUE(fx.frames.empty());
}

TEST(Document, ViewClosingAnotherDuringUpdateIsSafe)
{
    // The first view's handler destroys the third view's frame; the third must not be called.
    Fixture fx;
    auto* doc = new TestDoc;
    std::vector<Update> log;
    TestView* c = new TestView(&log);
    // Built with no log, so its own update leaves no entry; what the log holds comes from the
    // other two views.
    struct Closer : TestView {
        Frame* victim = nullptr;
        void onUpdate(View*, std::intptr_t, void*) override
        {
            // The pointer is cleared before the frame is destroyed, so a repeated or nested update
            // finds null and does not destroy the frame twice.
            if (victim)
                std::exchange(victim, nullptr)->destroyFrame();
        }
    };
    auto* a = new Closer;
    fx.addFrame(*doc, a);
    fx.addFrame(*doc, new TestView(&log));
    a->victim = fx.addFrame(*doc, c);
    doc->updateAllViews(nullptr, 4);
    // Three views were listed: the first does not log, the second logs once, and the third is gone
    // before its turn. That gives one entry and leaves two views.
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(doc->views().size(), 2u);
    doc->onCloseDocument();
}

TEST(Document, LastViewDeletesDocumentUnlessAutoDeleteOff)
{
    for (bool autoDelete : {true, false}) {
        SCOPED_TRACE(autoDelete);
        Fixture fx;
        bool deleted = false;
        auto* doc = new TestDoc(&deleted);
        // Must be set before the last view goes, because that is the moment the document decides
        // whether to delete itself.
        doc->setAutoDelete(autoDelete);
        TestFrame* f1 = fx.addFrame(*doc, new TestView);
        TestFrame* f2 = fx.addFrame(*doc, new TestView);
        f1->destroyFrame();
        // One view is still listed, so the document stays in both runs.
        EXPECT_FALSE(deleted);
        f2->destroyFrame();
        EXPECT_EQ(deleted, autoDelete);
        // With auto-delete on, doc is already dangling here. With it off, the document outlives
        // its views and the test has to delete it.
        if (!autoDelete) {
            EXPECT_TRUE(doc->views().empty());
            delete doc;
        }
    }
}

TEST(Document, ViewListChangesHappenBetweenTheLockHooks)
{
    // Each change of a list is bracketed by its own document's hooks, and the follow-up (frame
    // numbers, closing with the last view) runs after the lock is given back.
    struct Event {
        const Document* doc;
        char what; // 'L' lock, 'U' unlock, 'C' changed
        std::size_t size;
        bool operator==(const Event&) const = default;
    };
    struct LockingDoc : TestDoc {
        explicit LockingDoc(std::vector<Event>* log) : log_(log) {}
        void lockViewList() override
        {
            // Fails if the lock is taken twice without being given back; the matching check in the
            // unlock hook catches a release without a lock.
            EXPECT_FALSE(locked);
            locked = true;
            log_->push_back({this, 'L', views().size()});
        }
        void unlockViewList() override
        {
            EXPECT_TRUE(locked);
            locked = false;
            log_->push_back({this, 'U', views().size()});
        }
        void onChangedViewList() override
        {
            EXPECT_FALSE(locked);
            // Recorded before the base call, which may delete this document when its last view has
            // gone.
            log_->push_back({this, 'C', views().size()});
            TestDoc::onChangedViewList();
        }
        bool locked = false;
        std::vector<Event>* log_;
    };
    std::vector<Event> log;
    Fixture fx;
    auto* a = new LockingDoc(&log);
    LockingDoc b(&log);
    // This document lives on the stack, so it must not delete itself when its last view leaves.
    b.setAutoDelete(false);
    auto* v1 = new TestView;
    auto* v2 = new TestView;
    fx.addFrame(*a, v1);
    TestFrame* f2 = fx.addFrame(*a, v2);
    a->addView(v1); // already listed: nothing happens
    b.addView(v2);  // moves: leaves a first
    // The first row is the two additions to a, with sizes 0 to 1 and 1 to 2. The second row is the
    // move: a shrinks from 2 to 1 and finishes its follow-up before b grows from 0 to 1. The
    // repeated addView adds no entry.
    const std::vector<Event> moves = {
        {a, 'L', 0}, {a, 'U', 1}, {a, 'C', 1}, {a, 'L', 1}, {a, 'U', 2}, {a, 'C', 2},
        {a, 'L', 2}, {a, 'U', 1}, {a, 'C', 1}, {&b, 'L', 0}, {&b, 'U', 1}, {&b, 'C', 1},
    };
    EXPECT_EQ(log, moves);
    log.clear();
    // The frame was made for a, but its view now belongs to b, so b alone reports the removal.
    f2->destroyFrame();
    const std::vector<Event> removal = {{&b, 'L', 1}, {&b, 'U', 0}, {&b, 'C', 0}};
    EXPECT_EQ(log, removal);
    a->onCloseDocument(); // its last view goes and the document with it
}

TEST(Document, FrameNumbering)
{
    Fixture fx;
    auto* doc = new TestDoc;
    doc->setTitle("Doc");
    TestView* v1 = new TestView;
    TestFrame* f1 = fx.addFrame(*doc, v1);
    EXPECT_EQ(f1->windowNumber(), 0) << "a lone frame has no number";
    EXPECT_EQ(f1->frameTitle(), "Doc");

    TestFrame* f2 = fx.addFrame(*doc, new TestView);
    TestFrame* f3 = fx.addFrame(*doc, new TestView);
    // Expected number and title go together: once there are two or more counted frames, the title
    // gains a colon and the number.
    struct Row {
        TestFrame* f;
        int n;
        const char* title;
    };
    for (Row r : {Row{f1, 1, "Doc:1"}, Row{f2, 2, "Doc:2"}, Row{f3, 3, "Doc:3"}}) {
        EXPECT_EQ(r.f->windowNumber(), r.n);
        EXPECT_EQ(r.f->frameTitle(), r.title);
    }

    // Removing the middle frame closes the gap: f1 keeps 1 and f3 drops from 3 to 2.
    f2->destroyFrame();
    EXPECT_EQ(f1->windowNumber(), 1);
    EXPECT_EQ(f3->windowNumber(), 2) << "renumbered, so no two frames share a number";
    EXPECT_EQ(f3->frameTitle(), "Doc:2");

    // A hidden view's frame is not counted: the other one is alone.
    v1->visible = false;
    // Setting the plain visible flag notifies nobody, so the recount has to be asked for.
    doc->updateFrameCounts();
    EXPECT_EQ(f3->windowNumber(), 0);
    EXPECT_EQ(f3->frameTitle(), "Doc");

    v1->visible = true;
    doc->updateFrameCounts();
    EXPECT_EQ(f1->windowNumber(), 1);
    EXPECT_EQ(f3->windowNumber(), 2);

    f3->destroyFrame();
    EXPECT_EQ(f1->windowNumber(), 0);
    EXPECT_EQ(f1->frameTitle(), "Doc");
    doc->onCloseDocument();
}

// The factories capture this, so the fixture must stay at one address. The template is the last
// member and is therefore destroyed first, while the list and flags that its closing documents
// write to still exist.
struct TemplateFixture {
    std::vector<TestFrame*> frames;
    std::size_t viewsSeen = 0; // views of the document while onNewDocument ran
    bool newResult = true;
    bool frameFails = false;
    bool deleted = false;
    DocTemplate tmpl{"Doc",
                     [this] {
                         auto* d = new TestDoc(&deleted, &viewsSeen);
                         // Copied when the document is made, so a test must set newResult before
                         // it opens anything.
                         d->newResult = newResult;
                         return d;
                     },
                     [this](Document&, Frame*) -> Frame* { return frameFails ? nullptr : new TestFrame(&frames); },
                     [](Document&, Frame&) -> View* { return new TestView; }};
};

TEST(DocTemplate, OpenMakesDocumentFrameAndViewBeforeNewDocument)
{
    TemplateFixture fx;
    // No path means a new document: onNewDocument runs and the title is built from the template's
    // name and a number.
    Document* d = fx.tmpl.openDocumentFile(std::nullopt);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(fx.viewsSeen, 1u) << "the view existed while onNewDocument ran";
    EXPECT_EQ(d->title(), "Doc1");
    EXPECT_EQ(fx.frames.size(), 1u);
    EXPECT_EQ(fx.tmpl.documents(), std::vector<Document*>{d});

    // A second frame on the same document (Window New).
    Frame* f2 = fx.tmpl.createNewFrame(*d, fx.frames[0]);
    ASSERT_NE(f2, nullptr);
    // The new frame's view is made by the template, and both frames are then numbered, which turns
    // the lone title Doc1 into Doc1:1 and Doc1:2.
    fx.tmpl.initialUpdateFrame(*f2, *d);
    EXPECT_EQ(d->views().size(), 2u);
    EXPECT_EQ(fx.frames[0]->frameTitle(), "Doc1:1");
    EXPECT_EQ(f2->frameTitle(), "Doc1:2");
}

TEST(DocTemplate, FailuresLeaveNothingBehind)
{
    struct Case {
        const char* name;
        bool newResult;
        bool frameFails;
    };
    // The two cases fail at different depths. In the first, document, frame and view all exist and
    // must be undone; in the second there is a document but no frame.
    for (Case c : {Case{"onNewDocument fails", false, false}, Case{"frame cannot be made", true, true}}) {
        SCOPED_TRACE(c.name);
        TemplateFixture fx;
        fx.newResult = c.newResult;
        fx.frameFails = c.frameFails;
        EXPECT_EQ(fx.tmpl.openDocumentFile(std::nullopt), nullptr);
        EXPECT_TRUE(fx.deleted);
        EXPECT_TRUE(fx.frames.empty());
        EXPECT_TRUE(fx.tmpl.documents().empty());
        // Without a frame no view can be made, so the count has meaning in the other case only.
        if (!c.frameFails) {
            EXPECT_EQ(fx.viewsSeen, 1u);
        }
    }
}

TEST(DocTemplate, OpenWithPathSetsPathAndDestructorClosesDocuments)
{
    // The list and the flag are declared outside the inner block because the template's destructor
    // still writes to them through its documents.
    std::vector<TestFrame*> frames;
    bool deleted = false;
    struct PathDoc : TestDoc {
        using TestDoc::TestDoc;
        std::string opened;
        bool onOpenDocument(const std::string& p) override
        {
            opened = p;
            // Refusing this one path gives a failed open without needing a real file.
            return p != "bad";
        }
    };
    {
        DocTemplate tmpl(
            "Doc", [&] { return new PathDoc(&deleted); }, [&](Document&, Frame*) { return new TestFrame(&frames); },
            [](Document&, Frame&) { return new TestView; });
        EXPECT_EQ(tmpl.openDocumentFile(std::string("bad")), nullptr);
        EXPECT_TRUE(deleted);
        // Reset, since the rejected document has already set it and the next one shares the flag.
        deleted = false;
        // The cast holds because this template's factory makes nothing but PathDoc.
        auto* d = static_cast<PathDoc*>(tmpl.openDocumentFile(std::string("/x/a.sig")));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->opened, "/x/a.sig");
        EXPECT_EQ(d->pathName(), "/x/a.sig");
        EXPECT_FALSE(deleted);
    }
    // The document was still alive on the last line of the block, so it was the template's
    // destructor that closed it.
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(frames.empty());
}

} // namespace
} // namespace zt::ui
