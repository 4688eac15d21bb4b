/*
 * Makes a control object from a class identifier, asks it for a child widget and passes the view's
 * rectangle on to it. CreateNewItem has to succeed before DoVerb can do anything, and DoVerb
 * before the item counts as in-place active.
 */
#include "views/CAxCntrItem.h"

#include "com/create.h"

bool CAxCntrItem::CreateNewItem(REFCLSID clsid)
{
    // The old object goes first, so a failed creation leaves the item empty instead of keeping the
    // former control.
    Close();
    ComPtr<IUnknown> object;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.putVoid())) || !object)
        return false;
    m_object = std::move(object);
    return true;
}

bool CAxCntrItem::DoVerb(int verb, QWidget* site)
{
    if (verb != kVerbInPlaceActivate || !m_object || !site)
        return false;
    ComPtr<IVistrelWindow> window;
    if (FAILED(m_object->QueryInterface(IID_IVistrelWindow, window.putVoid())) || !window)
        return false;
    QWidget* w = nullptr;
    if (FAILED(window->CreateControlWindow(site, &w)) || !w)
        return false;
    m_window = w;
    w->show();
    return true;
}

void CAxCntrItem::SetItemRects(const QRect& position, const QRect&)
{
    m_rect = position;
    if (!m_object)
        return;
    ComPtr<IOleInPlaceObject> inPlace;
    if (FAILED(m_object->QueryInterface(IID_IOleInPlaceObject, inPlace.putVoid())) || !inPlace)
        return;
    // Right and bottom are exclusive: left 10 with width 100 gives right 110, where QRect::right()
    // would answer 109.
    const zt::gdi::RECT r{position.left(), position.top(), position.left() + position.width(),
                          position.top() + position.height()};
    inPlace->SetObjectRects(&r, &r);
}

ComPtr<IDispatch> CAxCntrItem::GetDispatch() const
{
    ComPtr<IDispatch> d;
    if (m_object)
        m_object->QueryInterface(IID_IDispatch, d.putVoid());
    return d;
}

void CAxCntrItem::Close()
{
    // The control owns its window and deletes it when the last reference goes.
    m_window = nullptr;
    m_object = nullptr;
}
