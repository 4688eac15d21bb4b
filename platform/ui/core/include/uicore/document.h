#pragma once
// Documents, views, frames and the templates that make them.
//
// A document keeps its views in order and tells them about changes with update hints. Views live
// in frames; a frame owns its view. The document goes with its last view unless auto-delete is
// off. Frames of the visible views are numbered 1..n in view order (a lone frame 0) every time a
// view comes, goes or is shown, so two frames never carry the same number.
#include "uicore/command.h"
#include "uicore/message.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zt::ui {

class Document;
class DocTemplate;
class Frame;

class View : public CommandTarget, public MessageTarget {
public:
    View();
    ~View() override;

    Document* document() const { return document_; }
    Frame* frame() const { return frame_; }

    virtual void onInitialUpdate();
    // Default: the whole view is invalidated.
    virtual void onUpdate(View* sender, std::intptr_t hint, void* object);
    virtual void onActivateView(bool activate, View* activated, View* deactivated);
    virtual bool isPrintPreview() const { return false; }
    // Whether the view counts for frame numbering (shown on screen).
    virtual bool isViewVisible() const { return true; }
    virtual void invalidate() {}

    // False from the start of the view's destruction; workers may read it.
    bool isAlive() const { return alive_.load(std::memory_order_acquire); }

    // Leaves the document now (the frame calls it before the view is torn down). Idempotent.
    void detachFromDocument();

protected:
    // Derived destructors call this first, so that no worker sees a half-destroyed view alive.
    void markDead() { alive_.store(false, std::memory_order_release); }

private:
    friend class Document;
    friend class Frame;
    Document* document_ = nullptr;
    Frame* frame_ = nullptr;
    std::atomic<bool> alive_{true};
};

class Frame : public CommandTarget {
public:
    Frame() = default;
    ~Frame() override;

    // The frame takes the view (and owns it from then on).
    virtual void attachView(View* view);
    View* view() const { return view_; }
    virtual View* activeView() const { return view_; }
    Document* activeDocument() const;

    int windowNumber() const { return windowNumber_; }
    void setWindowNumber(int n) { windowNumber_ = n; }

    // "title:n", or the bare title for n <= 0.
    static std::string composeTitle(const std::string& docTitle, int windowNumber);
    // Default: composeTitle of the active document's title into setFrameTitle.
    virtual void onUpdateFrameTitle(bool addToTitle);
    virtual void setFrameTitle(const std::string& title) { title_ = title; }
    const std::string& frameTitle() const { return title_; }

    // The view's initial update, then (when makeVisible) activation, then renumbering.
    virtual void initialUpdateFrame(Document* doc, bool makeVisible);
    virtual void activateFrame() {}
    // Destroys the frame and its view now (the view leaves its document first).
    virtual void destroyFrame() = 0;

protected:
    // Deletes the attached view after detaching it; for destroyFrame implementations.
    void destroyView();

private:
    View* view_ = nullptr;
    int windowNumber_ = -1;
    std::string title_;
};

class Document : public CommandTarget {
public:
    Document();
    ~Document() override;

    const std::vector<View*>& views() const { return views_; }
    void addView(View* view);
    void removeView(View* view);

    // Calls onUpdate on every view but the sender, in view order.
    void updateAllViews(View* sender, std::intptr_t hint = 0, void* object = nullptr);

    const std::string& title() const { return title_; }
    // Also retitles every frame.
    virtual void setTitle(const std::string& title);
    const std::string& pathName() const { return path_; }
    void setPathName(const std::string& path) { path_ = path; }

    virtual bool onNewDocument();
    virtual bool onOpenDocument(const std::string& path);
    // True when the document may close (asks the user for unsaved changes where it has any).
    virtual bool saveModified() { return true; }
    // Closes every frame and deletes the document when auto-delete is on.
    virtual void onCloseDocument();
    virtual void deleteContents() {}

    bool autoDelete() const { return autoDelete_; }
    void setAutoDelete(bool on) { autoDelete_ = on; }

    void updateFrameCounts();

    DocTemplate* docTemplate() const { return template_; }

protected:
    // The view list changed: deletes the document with its last view when auto-delete is on.
    virtual void onChangedViewList();
    // Bracket every change of the view list (GUI thread). A document whose list another thread
    // walks takes that walk's lock here; the defaults do nothing.
    virtual void lockViewList() {}
    virtual void unlockViewList() {}

private:
    friend class DocTemplate;
    std::vector<View*> views_;
    std::string title_;
    std::string path_;
    bool autoDelete_ = true;
    bool closing_ = false;
    DocTemplate* template_ = nullptr;
};

class DocTemplate : public CommandTarget {
public:
    using DocumentFactory = std::function<Document*()>;
    // Makes an empty frame for the document (a child window in the Qt framework).
    using FrameFactory = std::function<Frame*(Document& doc, Frame* other)>;
    using ViewFactory = std::function<View*(Document& doc, Frame& frame)>;

    DocTemplate(std::string docName, DocumentFactory makeDocument, FrameFactory makeFrame, ViewFactory makeView);
    ~DocTemplate() override;

    // New document (no path: onNewDocument; a path: onOpenDocument), its frame and view made
    // before either runs. On failure the frame (and with it the document) is destroyed and null
    // is returned.
    Document* openDocumentFile(const std::optional<std::string>& path, bool makeVisible = true);
    // A new frame with its view on an existing document; null when the frame cannot be made.
    Frame* createNewFrame(Document& doc, Frame* other);
    void initialUpdateFrame(Frame& frame, Document& doc, bool makeVisible = true);

    const std::vector<Document*>& documents() const { return documents_; }
    // Closes every document (their frames go with them); false when one refused (saveModified).
    bool closeAllDocuments();

    const std::string& docName() const { return docName_; }

    // The files this template opens, for File Open: "Signal Files (*.sig)" and "sig".
    void setFileFilter(std::string description, std::string extension);
    const std::string& filterDescription() const { return filterDescription_; }
    const std::string& filterExtension() const { return filterExtension_; }

private:
    friend class Document;
    void addDocument(Document* doc);
    void removeDocument(Document* doc);
    void setDefaultTitle(Document& doc);

    std::string docName_;
    DocumentFactory makeDocument_;
    FrameFactory makeFrame_;
    ViewFactory makeView_;
    std::vector<Document*> documents_;
    int untitledCount_ = 0;
    std::string filterDescription_;
    std::string filterExtension_;
};

// Where the active view comes from (the main frame: its active child's view). GUI thread only.
class ActiveViewSource {
public:
    virtual ~ActiveViewSource() = default;
    virtual View* activeView() const = 0;
};
void setActiveViewSource(const ActiveViewSource* source);
const ActiveViewSource* activeViewSource();
// The active view of the program, or null when there is none (no main frame, no child).
View* activeView();

} // namespace zt::ui
