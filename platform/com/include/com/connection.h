#pragma once
// Events: connection point containers, connection points with Advise/Unadvise, and firing to every
// advised sink over a snapshot (so a sink may unadvise while it is being called).
#include "com/dispatch.h"
#include "com/enumerator.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct CONNECTDATA {
    IUnknown* pUnk;
    std::uint32_t dwCookie;
};

struct IConnectionPointContainer;

struct IEnumConnections : IUnknown {
    static constexpr IID iid = zt::com::guid("{B196B287-BAB4-101A-B69C-00AA00341D07}");
    using Base = IUnknown;

    virtual HRESULT Next(std::uint32_t cConnections, CONNECTDATA* rgcd, std::uint32_t* pcFetched) = 0;
    virtual HRESULT Skip(std::uint32_t cConnections) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnections** ppEnum) = 0;

protected:
    ~IEnumConnections() = default;
};

struct IConnectionPoint : IUnknown {
    static constexpr IID iid = zt::com::guid("{B196B286-BAB4-101A-B69C-00AA00341D07}");
    using Base = IUnknown;

    virtual HRESULT GetConnectionInterface(IID* pIID) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) = 0;
    virtual HRESULT Advise(IUnknown* pUnkSink, std::uint32_t* pdwCookie) = 0;
    virtual HRESULT Unadvise(std::uint32_t dwCookie) = 0;
    virtual HRESULT EnumConnections(IEnumConnections** ppEnum) = 0;

protected:
    ~IConnectionPoint() = default;
};

struct IEnumConnectionPoints : IUnknown {
    static constexpr IID iid = zt::com::guid("{B196B285-BAB4-101A-B69C-00AA00341D07}");
    using Base = IUnknown;

    virtual HRESULT Next(std::uint32_t cConnections, IConnectionPoint** ppCP, std::uint32_t* pcFetched) = 0;
    virtual HRESULT Skip(std::uint32_t cConnections) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnectionPoints** ppEnum) = 0;

protected:
    ~IEnumConnectionPoints() = default;
};

struct IConnectionPointContainer : IUnknown {
    static constexpr IID iid = zt::com::guid("{B196B284-BAB4-101A-B69C-00AA00341D07}");
    using Base = IUnknown;

    virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) = 0;
    virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) = 0;

protected:
    ~IConnectionPointContainer() = default;
};

struct IPropertyNotifySink : IUnknown {
    static constexpr IID iid = zt::com::guid("{9BFBBC02-EFF1-101A-84ED-00AA00341D07}");
    using Base = IUnknown;

    virtual HRESULT OnChanged(DISPID dispID) = 0;
    virtual HRESULT OnRequestEdit(DISPID dispID) = 0;

protected:
    ~IPropertyNotifySink() = default;
};

inline constexpr IID IID_IEnumConnections = IEnumConnections::iid;
inline constexpr IID IID_IConnectionPoint = IConnectionPoint::iid;
inline constexpr IID IID_IEnumConnectionPoints = IEnumConnectionPoints::iid;
inline constexpr IID IID_IConnectionPointContainer = IConnectionPointContainer::iid;
inline constexpr IID IID_IPropertyNotifySink = IPropertyNotifySink::iid;

namespace zt::com {

template <>
struct EnumCopy<CONNECTDATA> {
    static void init(CONNECTDATA* c) { *c = CONNECTDATA{nullptr, 0}; }
    static HRESULT copy(CONNECTDATA* dst, const CONNECTDATA* src)
    {
        *dst = *src;
        if (dst->pUnk)
            dst->pUnk->AddRef();
        return S_OK;
    }
    static void destroy(CONNECTDATA* c)
    {
        if (c->pUnk)
            c->pUnk->Release();
        c->pUnk = nullptr;
    }
};

// One event interface of a container object. It lives inside its container and shares the
// container's reference count; the sinks it holds are released when the container goes.
class ConnectionPoint final : public IConnectionPoint {
public:
    // dispatchEvents: the event interface is a dispatch interface, so a sink that answers only
    // IDispatch is accepted as well and events are delivered through Invoke.
    ConnectionPoint(IConnectionPointContainer* container, REFIID eventIid, bool dispatchEvents);
    ~ConnectionPoint();
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;

    HRESULT GetConnectionInterface(IID* pIID) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override;
    // CONNECT_E_CANNOTCONNECT when the sink answers neither the event interface nor (for dispatch
    // events) IDispatch; cookies are unique and never 0.
    HRESULT Advise(IUnknown* pUnkSink, std::uint32_t* pdwCookie) override;
    // CONNECT_E_NOCONNECTION for a cookie that is not advised.
    HRESULT Unadvise(std::uint32_t dwCookie) override;
    HRESULT EnumConnections(IEnumConnections** ppEnum) override;

    const IID& eventIid() const { return iid_; }

    // The advised sinks (each as the interface it was asked for), copied under the lock.
    std::vector<ComPtr<IUnknown>> sinks() const;
    std::size_t sinkCount() const;

    // Invokes DISPID `id` as a method on every sink with args in their natural order. Failures of
    // single sinks do not stop the others.
    template <class... A>
    void fire(DISPID id, const A&... args) const
    {
        for (const ComPtr<IUnknown>& s : sinks()) {
            // The sink was queried for a dispatch interface, whose first part is IDispatch.
            DispatchDriver d(reinterpret_cast<IDispatch*>(s.get()));
            d.call(id, args...);
        }
    }
    // Calls f(Sink*) for every sink of a non-dispatch event interface (such as IPropertyNotifySink).
    template <class Sink, class F>
    void forEach(F&& f) const
    {
        for (const ComPtr<IUnknown>& s : sinks())
            f(reinterpret_cast<Sink*>(s.get()));
    }

private:
    struct Connection {
        std::uint32_t cookie;
        ComPtr<IUnknown> sink;
    };
    IConnectionPointContainer* container_;
    IID iid_;
    bool dispatch_;
    mutable std::mutex m_;
    std::vector<Connection> connections_;
    std::uint32_t nextCookie_ = 1;
};

// IConnectionPointContainer for an object: list it among the object's interfaces and add one
// connection point per event interface in the object's constructor.
class ConnectionPointContainerImpl : public IConnectionPointContainer {
public:
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override;
    // CONNECT_E_NOCONNECTION for an interface the object does not source.
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override;

    ConnectionPoint* connectionPoint(REFIID eventIid) const;

protected:
    ConnectionPointContainerImpl() = default;
    ~ConnectionPointContainerImpl();
    ConnectionPoint& addConnectionPoint(REFIID eventIid, bool dispatchEvents = true);

private:
    std::vector<std::unique_ptr<ConnectionPoint>> points_;
};

// Client side: advises sink on the connection point of eventIid in source.
HRESULT advise(IUnknown* source, REFIID eventIid, IUnknown* sink, std::uint32_t* cookie);
HRESULT unadvise(IUnknown* source, REFIID eventIid, std::uint32_t cookie);

} // namespace zt::com

using zt::com::ConnectionPointContainerImpl;
