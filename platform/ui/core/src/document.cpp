/*
 * Implements documents, their views, the frames that show them and the templates that build all
 * three. Lifetime hangs on the document's view list: when the last view leaves an auto-delete
 * document, the document closes and deletes itself, so a call that removes a view can also end the
 * document. Closing from the document's side runs the other way, through the frames to the views,
 * and closing_ keeps the two paths from starting each other again. Changes to the list, the title
 * or visibility at start-up lead to a recount of the frames, which renumbers and retitles their
 * windows.
 */
#include "uicore/document.h"

#include <algorithm>

namespace zt::ui {

// ---- active view ----

namespace {
const ActiveViewSource* g_activeSource = nullptr;
}

void setActiveViewSource(const ActiveViewSource* source) { g_activeSource = source; }
const ActiveViewSource* activeViewSource() { return g_activeSource; }
View* activeView() { return g_activeSource ? g_activeSource->activeView() : nullptr; }

// ---- View ----

View::View() = default;

View::~View()
{
    markDead();
    detachFromDocument();
}

// The first update goes through onUpdate with no sender and no hint, so a view that overrides only
// onUpdate is filled here too.
void View::onInitialUpdate() { onUpdate(nullptr, 0, nullptr); }

void View::onUpdate(View*, std::intptr_t, void*) { invalidate(); }

void View::onActivateView(bool, View*, View*) {}

void View::detachFromDocument()
{
    if (Document* d = document_)
        d->removeView(this); // may delete the document
}

// ---- Frame ----

Frame::~Frame()
{
    // A frame torn down without destroyFrame still must not leave its view in a document.
    if (view_)
        view_->frame_ = nullptr;
}

void Frame::attachView(View* view)
{
    view_ = view;
    if (view)
        view->frame_ = this;
}

Document* Frame::activeDocument() const
{
    View* v = activeView();
    return v ? v->document() : nullptr;
}

std::string Frame::composeTitle(const std::string& docTitle, int windowNumber)
{
    // Number 0 means the document has a single counted frame and gets the plain title; "Plan" with
    // number 2 becomes "Plan:2".
    if (windowNumber > 0)
        return docTitle + ":" + std::to_string(windowNumber);
    return docTitle;
}

void Frame::onUpdateFrameTitle(bool addToTitle)
{
    Document* doc = activeDocument();
    if (addToTitle && doc)
        setFrameTitle(composeTitle(doc->title(), windowNumber_));
}

void Frame::initialUpdateFrame(Document* doc, bool makeVisible)
{
    // The order matters: the view gets its content before the frame is shown, and the count
    // follows activation because it takes in only frames whose views are visible.
    if (View* v = view())
        v->onInitialUpdate();
    if (makeVisible)
        activateFrame();
    if (doc)
        doc->updateFrameCounts();
    // updateFrameCounts has already retitled the frames it counted. This call also covers a frame
    // that was left out, such as one that stays hidden.
    onUpdateFrameTitle(true);
}

void Frame::destroyView()
{
    View* v = view_;
    if (!v)
        return;
    // Both links are cut before the view leaves the document, since that step can close the
    // document and call back into frames. A nested destroyView then finds no view and returns, and
    // v is deleted once.
    view_ = nullptr;
    v->frame_ = nullptr;
    v->detachFromDocument();
    // The view's destructor detaches again, but document_ is null by now, so the second pass does
    // nothing.
    delete v;
}

// ---- Document ----

Document::Document() = default;

Document::~Document()
{
    // Views still attached lose their document instead of pointing at a dead one.
    for (View* v : views_)
        v->document_ = nullptr;
    views_.clear();
    // removeDocument also clears template_, so the template's list holds no pointer to this
    // document once it is gone.
    if (template_)
        template_->removeDocument(this);
}

void Document::addView(View* view)
{
    // Adding a view twice has no effect, so the list holds each view at most once.
    if (!view || std::find(views_.begin(), views_.end(), view) != views_.end())
        return;
    // A view belongs to one document at a time. Taking the last view from an auto-delete document
    // closes and deletes that old document.
    if (view->document_ && view->document_ != this)
        view->document_->removeView(view);
    lockViewList();
    views_.push_back(view);
    view->document_ = this;
    unlockViewList();
    onChangedViewList();
}

void Document::removeView(View* view)
{
    auto it = std::find(views_.begin(), views_.end(), view);
    // A view that is not in the list is ignored, which makes repeated detaching harmless.
    if (it == views_.end())
        return;
    lockViewList();
    views_.erase(it);
    view->document_ = nullptr;
    unlockViewList();
    onChangedViewList(); // may delete this
}

void Document::onChangedViewList()
{
    // closing_ matters here: the loop in onCloseDocument empties the list through removeView, and
    // without the flag the last removal would start a second close inside the first and delete the
    // document under it.
    if (views_.empty() && autoDelete_ && !closing_) {
        onCloseDocument();
        // The document has deleted itself by this point, so no member may be touched after the
        // close.
        return;
    }
    updateFrameCounts();
}

void Document::updateAllViews(View* sender, std::intptr_t hint, void* object)
{
    // A view may close itself (or others) while it handles the hint: walk a snapshot and skip
    // views that left meanwhile.
    const std::vector<View*> snapshot = views_;
    for (View* v : snapshot) {
        if (v == sender)
            continue;
        if (std::find(views_.begin(), views_.end(), v) == views_.end())
            continue;
        v->onUpdate(sender, hint, object);
    }
}

void Document::setTitle(const std::string& title)
{
    title_ = title;
    updateFrameCounts();
}

bool Document::onNewDocument()
{
    deleteContents();
    path_.clear();
    return true;
}

bool Document::onOpenDocument(const std::string&)
{
    deleteContents();
    return true;
}

void Document::onCloseDocument()
{
    if (closing_)
        return;
    closing_ = true;
    // Frames go first; the views leave the list as their frames are destroyed.
    while (!views_.empty()) {
        View* v = views_.front();
        if (Frame* f = v->frame())
            f->destroyFrame();
        if (!views_.empty() && views_.front() == v) // a frame that kept its view: drop it here
            removeView(v);
    }
    deleteContents();
    closing_ = false;
    // Callers must not use the document after onCloseDocument unless auto-delete is off.
    if (autoDelete_)
        delete this;
}

void Document::updateFrameCounts()
{
    // Frames of visible views, each once, in view order.
    std::vector<Frame*> frames;
    for (View* v : views_) {
        if (!v->isViewVisible())
            continue;
        Frame* f = v->frame();
        if (f && std::find(frames.begin(), frames.end(), f) == frames.end())
            frames.push_back(f);
    }
    // One frame gets number 0 and so no suffix. Two frames get 1 and 2, in view order.
    int n = 0;
    for (Frame* f : frames)
        f->setWindowNumber(frames.size() == 1 ? 0 : ++n);
    // Titles are refreshed in a second loop, once all numbers are set.
    for (Frame* f : frames)
        f->onUpdateFrameTitle(true);
}

// ---- DocTemplate ----

DocTemplate::DocTemplate(std::string docName, DocumentFactory makeDocument, FrameFactory makeFrame,
                         ViewFactory makeView)
    : docName_(std::move(docName)),
      makeDocument_(std::move(makeDocument)),
      makeFrame_(std::move(makeFrame)),
      makeView_(std::move(makeView))
{
}

DocTemplate::~DocTemplate()
{
    // Documents that outlive their template are closed with it; no dangling back pointer stays.
    while (!documents_.empty()) {
        Document* d = documents_.back();
        // Forcing auto-delete makes the close below delete the document, whose destructor then
        // takes it off documents_.
        d->setAutoDelete(true);
        d->onCloseDocument();
        // If the document survives, for instance because it is already closing and onCloseDocument
        // returned early, it is unlinked here so that the loop still ends. After a deletion d is
        // only compared, not dereferenced.
        if (!documents_.empty() && documents_.back() == d) {
            documents_.pop_back();
            d->template_ = nullptr;
        }
    }
}

void DocTemplate::setFileFilter(std::string description, std::string extension)
{
    filterDescription_ = std::move(description);
    filterExtension_ = std::move(extension);
}

void DocTemplate::addDocument(Document* doc)
{
    documents_.push_back(doc);
    doc->template_ = this;
}

void DocTemplate::removeDocument(Document* doc)
{
    auto it = std::find(documents_.begin(), documents_.end(), doc);
    if (it != documents_.end())
        documents_.erase(it);
    doc->template_ = nullptr;
}

void DocTemplate::setDefaultTitle(Document& doc)
{
    // With the name "Sheet" and two untitled documents so far, the title is "Sheet3". The counter
    // itself grows in openDocumentFile, after onNewDocument succeeds, so a failed attempt uses up
    // no number.
    doc.setTitle(docName_.empty() ? std::string("Untitled") : docName_ + std::to_string(untitledCount_ + 1));
}

Frame* DocTemplate::createNewFrame(Document& doc, Frame* other)
{
    Frame* frame = makeFrame_ ? makeFrame_(doc, other) : nullptr;
    if (!frame)
        return nullptr;
    View* view = makeView_ ? makeView_(doc, *frame) : nullptr;
    if (!view) {
        frame->destroyFrame();
        return nullptr;
    }
    // The frame is linked first because addView recounts the frames and reaches this one through
    // the view.
    frame->attachView(view);
    doc.addView(view);
    return frame;
}

void DocTemplate::initialUpdateFrame(Frame& frame, Document& doc, bool makeVisible)
{
    frame.initialUpdateFrame(&doc, makeVisible);
}

// Without a path this creates a new untitled document; with one it loads the file. Any failure
// undoes what was built and returns null.
Document* DocTemplate::openDocumentFile(const std::optional<std::string>& path, bool makeVisible)
{
    Document* doc = makeDocument_ ? makeDocument_() : nullptr;
    if (!doc)
        return nullptr;
    addDocument(doc);

    // The document must survive a frame that fails half-way.
    const bool autoDelete = doc->autoDelete();
    doc->setAutoDelete(false);
    Frame* frame = createNewFrame(*doc, nullptr);
    doc->setAutoDelete(autoDelete);
    if (!frame) {
        // Auto-delete was off while the frame was built, so the document still exists and has to
        // be deleted here. Its destructor removes it from the template.
        delete doc;
        return nullptr;
    }

    if (!path) {
        setDefaultTitle(*doc);
        if (!doc->onNewDocument()) {
            frame->destroyFrame(); // the last view goes, and the document with it
            return nullptr;
        }
        ++untitledCount_;
    } else {
        if (!doc->onOpenDocument(*path)) {
            frame->destroyFrame();
            return nullptr;
        }
        doc->setPathName(*path);
    }
    initialUpdateFrame(*frame, *doc, makeVisible);
    return doc;
}

bool DocTemplate::closeAllDocuments()
{
    const std::vector<Document*> snapshot = documents_;
    // All documents are asked before the first one closes, so a single refusal leaves every one of
    // them open.
    for (Document* d : snapshot)
        if (!d->saveModified())
            return false;
    for (Document* d : snapshot) {
        // A document closed by another one's closing is gone already.
        if (std::find(documents_.begin(), documents_.end(), d) != documents_.end())
            d->onCloseDocument(); // deletes it unless auto-delete is off
    }
    return true;
}

} // namespace zt::ui
