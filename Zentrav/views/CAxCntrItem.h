#pragma once
// The embedded spectrum display control of one spectrum view: made by class identifier through
// the program's compiled class table, shown as the control's own child widget over the view's
// client rectangle. In-place activation is the creation of that widget; the item is then both
// in-place and UI-active until it is closed. Nothing of it is saved.
#include "vistrel.h" // first: it includes the dispatch adapter

#include "com/unknown.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

class ZTSystem;

class CAxCntrItem {
public:
    // The verb that activates the object in place.
    static constexpr int kVerbInPlaceActivate = -4;

    explicit CAxCntrItem(ZTSystem* document) : m_document(document) {}
    ~CAxCntrItem() { Close(); }
    CAxCntrItem(const CAxCntrItem&) = delete;
    CAxCntrItem& operator=(const CAxCntrItem&) = delete;

    // Creates the object of the class; false (and no object) when the class cannot be made.
    bool CreateNewItem(REFCLSID clsid);
    // Activates the object with a verb; only in-place activation (-4) is known: it creates the
    // control's widget under `site` and shows it. False without an object or window.
    bool DoVerb(int verb, QWidget* site);
    // Places the control's window; the clip rectangle is the position here (the widget clips itself).
    void SetItemRects(const QRect& position, const QRect& clip);
    QRect GetItemRect() const { return m_rect; }

    bool IsInPlaceActive() const { return m_window != nullptr; }
    bool IsUIActive() const { return m_window != nullptr; }
    // The control's window while in place, else null.
    QWidget* GetInPlaceWindow() const { return m_window.data(); }

    IUnknown* GetObject() const { return m_object.get(); }
    // The object's dispatch interface (null without an object).
    ComPtr<IDispatch> GetDispatch() const;
    ZTSystem* GetDocument() const { return m_document; }

    // Drops the object; its window goes with it. Idempotent.
    void Close();

private:
    ZTSystem* m_document;
    ComPtr<IUnknown> m_object;
    QPointer<QWidget> m_window;
    QRect m_rect;
};
