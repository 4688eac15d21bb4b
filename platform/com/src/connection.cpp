#include "com/connection.h"

namespace zt::com {

ConnectionPoint::ConnectionPoint(IConnectionPointContainer* container, REFIID eventIid, bool dispatchEvents)
    : container_(container), iid_(eventIid), dispatch_(dispatchEvents)
{
}

ConnectionPoint::~ConnectionPoint()
{
    std::vector<Connection> gone;
    {
        std::lock_guard lock(m_);
        gone.swap(connections_);
    }
    // Sinks are released outside the lock: a sink's destructor may call back.
}

HRESULT ConnectionPoint::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IConnectionPoint)
        return E_NOINTERFACE;
    *ppv = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
}

std::uint32_t ConnectionPoint::AddRef() { return container_->AddRef(); }
std::uint32_t ConnectionPoint::Release() { return container_->Release(); }

HRESULT ConnectionPoint::GetConnectionInterface(IID* pIID)
{
    if (!pIID)
        return E_POINTER;
    *pIID = iid_;
    return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** ppCPC)
{
    if (!ppCPC)
        return E_POINTER;
    *ppCPC = container_;
    container_->AddRef();
    return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* pUnkSink, std::uint32_t* pdwCookie)
{
    if (!pdwCookie)
        return E_POINTER;
    *pdwCookie = 0;
    if (!pUnkSink)
        return E_POINTER;
    IUnknown* sink = nullptr;
    if (FAILED(pUnkSink->QueryInterface(iid_, reinterpret_cast<void**>(&sink))) || !sink) {
        sink = nullptr;
        if (!dispatch_ || FAILED(pUnkSink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&sink))) || !sink)
            return CONNECT_E_CANNOTCONNECT;
    }
    auto held = ComPtr<IUnknown>::adopt(sink);
    std::lock_guard lock(m_);
    std::uint32_t cookie = nextCookie_++;
    if (nextCookie_ == 0)
        nextCookie_ = 1;
    connections_.push_back(Connection{cookie, std::move(held)});
    *pdwCookie = cookie;
    return S_OK;
}

HRESULT ConnectionPoint::Unadvise(std::uint32_t dwCookie)
{
    ComPtr<IUnknown> released;
    {
        std::lock_guard lock(m_);
        for (auto it = connections_.begin(); it != connections_.end(); ++it) {
            if (it->cookie == dwCookie) {
                released = std::move(it->sink);
                connections_.erase(it);
                break;
            }
        }
    }
    return released ? S_OK : CONNECT_E_NOCONNECTION;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** ppEnum)
{
    if (!ppEnum)
        return E_POINTER;
    std::vector<CONNECTDATA> data;
    {
        std::lock_guard lock(m_);
        for (const Connection& c : connections_)
            data.push_back(CONNECTDATA{c.sink.get(), c.cookie});
        // The enumerator's snapshot references every sink before the lock is left.
        return Enumerator<IEnumConnections, CONNECTDATA>::make(data, ppEnum);
    }
}

std::vector<ComPtr<IUnknown>> ConnectionPoint::sinks() const
{
    std::lock_guard lock(m_);
    std::vector<ComPtr<IUnknown>> r;
    r.reserve(connections_.size());
    for (const Connection& c : connections_)
        r.push_back(c.sink);
    return r;
}

std::size_t ConnectionPoint::sinkCount() const
{
    std::lock_guard lock(m_);
    return connections_.size();
}

ConnectionPointContainerImpl::~ConnectionPointContainerImpl() = default;

ConnectionPoint& ConnectionPointContainerImpl::addConnectionPoint(REFIID eventIid, bool dispatchEvents)
{
    points_.push_back(std::make_unique<ConnectionPoint>(this, eventIid, dispatchEvents));
    return *points_.back();
}

ConnectionPoint* ConnectionPointContainerImpl::connectionPoint(REFIID eventIid) const
{
    for (const auto& p : points_)
        if (p->eventIid() == eventIid)
            return p.get();
    return nullptr;
}

HRESULT ConnectionPointContainerImpl::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP)
{
    if (!ppCP)
        return E_POINTER;
    *ppCP = nullptr;
    ConnectionPoint* p = connectionPoint(riid);
    if (!p)
        return CONNECT_E_NOCONNECTION;
    p->AddRef();
    *ppCP = p;
    return S_OK;
}

HRESULT ConnectionPointContainerImpl::EnumConnectionPoints(IEnumConnectionPoints** ppEnum)
{
    std::vector<IConnectionPoint*> list;
    for (const auto& p : points_)
        list.push_back(p.get());
    return Enumerator<IEnumConnectionPoints, IConnectionPoint*>::make(list, ppEnum);
}

namespace {
HRESULT findPoint(IUnknown* source, REFIID eventIid, ComPtr<IConnectionPoint>& cp)
{
    if (!source)
        return E_POINTER;
    ComPtr<IConnectionPointContainer> c;
    HRESULT h = source->QueryInterface(IID_IConnectionPointContainer, c.putVoid());
    if (FAILED(h))
        return h;
    return c->FindConnectionPoint(eventIid, cp.put());
}
} // namespace

HRESULT advise(IUnknown* source, REFIID eventIid, IUnknown* sink, std::uint32_t* cookie)
{
    ComPtr<IConnectionPoint> cp;
    HRESULT h = findPoint(source, eventIid, cp);
    return FAILED(h) ? h : cp->Advise(sink, cookie);
}

HRESULT unadvise(IUnknown* source, REFIID eventIid, std::uint32_t cookie)
{
    ComPtr<IConnectionPoint> cp;
    HRESULT h = findPoint(source, eventIid, cp);
    return FAILED(h) ? h : cp->Unadvise(cookie);
}

} // namespace zt::com
