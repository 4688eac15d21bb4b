#pragma once
// The whole component model. A server class in short:
//
//   struct IFoo : IDispatch {                       // a dual interface
//       static constexpr IID iid = zt::com::guid("{...}");
//       using Base = IDispatch;
//       virtual HRESULT get_Size(std::int64_t* out) = 0;
//       virtual HRESULT put_Size(std::int64_t v) = 0;
//   };
//   class Foo final : public zt::com::Object<Foo, zt::com::DispatchImpl<Foo, IFoo>,
//                                            zt::com::SupportErrorInfoImpl<IFoo>> {
//   public:
//       HRESULT get_Size(std::int64_t* out) override;
//       HRESULT put_Size(std::int64_t v) override;
//       static const zt::com::DispatchTable<Foo>& dispatchTable()
//       {
//           static const auto t = zt::com::DispatchTable<Foo>()
//                                     .get(3, "Size", &Foo::get_Size)
//                                     .put(3, "Size", &Foo::put_Size);
//           return t;
//       }
//   };
//
// and once per server library:
//
//   zt::com::ServerModule& serverModule()
//   {
//       static zt::com::ServerModule m({zt::com::ClassInfo{.clsid = CLSID_Foo, .progId = "Lib.Foo.1",
//           .versionIndependentProgId = "Lib.Foo", .description = "Foo Class",
//           .create = &zt::com::creator<Foo>}});
//       return m;
//   }
//   ZT_COM_SERVER_EXPORTS(serverModule())
//
// Hosts create with CoCreateInstance (the class must have a row in the table of create.h) and call
// dispatch interfaces with DispatchDriver.
#include "com/apartment.h"
#include "com/bstr.h"
#include "com/connection.h"
#include "com/create.h"
#include "com/dispatch.h"
#include "com/enumerator.h"
#include "com/errorinfo.h"
#include "com/guid.h"
#include "com/hresult.h"
#include "com/server.h"
#include "com/stream.h"
#include "com/unknown.h"
#include "com/variant.h"
