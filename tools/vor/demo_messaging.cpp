// Demo section: remote-call messaging. A hand-written proxy calls a small service through an
// in-process channel; a server-side binary message parses each request and a second one builds
// the reply, so every call crosses the real wire format (header, names, values, compression,
// exception replies) without a network.
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>

#include "tools/vor/commands.h"
#include "vor/remoting/bin_message.h"
#include "vor/remoting/complex_types.h"
#include "vor/remoting/inprocess_channel.h"
#include "vor/remoting/proxy.h"
#include "vor/remoting/ro_exceptions.h"

namespace vortool {
namespace {

using namespace vor;

// The order is registered with AddComplexTypeClass at 882 and removed at 913, so it is only
// available while the demo runs.
class TDemoOrder : public TROComplexType {
  VOR_CLASS(TDemoOrder, TROComplexType)
  using TROComplexType::TROComplexType;
  UTF8String Customer;
  double Total = 0;
  VOR_PUBLISHED(VOR_FIELD(Customer), VOR_FIELD(Total))
};

// The destructor is protected, so an IDemoShop cannot be deleted through the interface. Its
// lifetime goes through ComPtr.
struct IDemoShop : IInterface {
  VOR_IID("{3C6F1A2E-8B47-4D59-9E0A-6B2F4C8D1E73}")
  static constexpr const char* InterfaceName() { return "IDemoShop"; }
  virtual double Price(const UTF8String& Item, int32_t Quantity) = 0;
  virtual TDemoOrder* Checkout(const UTF8String& Customer, double& Total) = 0;

 protected:
  ~IDemoShop() = default;
};

// Each method calls RemoteCall with two lambdas: one writes the named parameters into the request,
// the other reads the named results from the reply. The library name and parameter names must
// match what Serve reads and writes.
class TDemoShop_Proxy : public TROProxy, public IDemoShop {
  VOR_CLASS(TDemoShop_Proxy, TROProxy)
  using TROProxy::TROProxy;
  HResult QueryInterface(const TGUID& iid, void** obj) override {
    return QueryInterfaceFor<TDemoShop_Proxy, IDemoShop>(this, iid, obj);
  }
  int32_t _AddRef() override { return TROProxy::_AddRef(); }
  int32_t _Release() override { return TROProxy::_Release(); }
  std::string GetInterfaceName() const override { return "DemoShop"; }

  double Price(const UTF8String& Item, int32_t Quantity) override {
    double result = 0;
    RemoteCall(
        "DemoLibrary", "Price",
        [&](IROMessage& m) {
          WriteParam(m, "Item", Item);
          WriteParam(m, "Quantity", Quantity);
        },
        [&](IROMessage& m) { ReadParam(m, "Result", result); });
    return result;
  }
  // Total is in-out: it is sent in the request and overwritten from the reply. The caller takes
  // ownership of the returned order, as the unique_ptr at 900 shows.
  TDemoOrder* Checkout(const UTF8String& Customer, double& Total) override {
    TDemoOrder* result = nullptr;
    RemoteCall(
        "DemoLibrary", "Checkout",
        [&](IROMessage& m) {
          WriteParam(m, "Customer", Customer);
          WriteParam(m, "Total", Total);
        },
        [&](IROMessage& m) {
          ReadParam(m, "Result", result);
          ReadParam(m, "Total", Total);
        });
    return result;
  }
};

// One message parses the request and a second builds the reply. Any message name other than
// "Price" is treated as Checkout. Worked numbers: Price("tea", 4) gives 2.5 * 4 = 10, and Checkout
// with total 10 gives 10 * 1.2 = 12.
void Serve(TStream& request, TStream& reply) {
  TROBinMessage in;
  in.ReadFromStream(request);
  TROBinMessage out;
  try {
    // The response is named after the request, for example "Price" becomes "PriceResponse".
    out.InitializeResponse(nullptr, "DemoLibrary", "DemoShop", in.GetMessageName() + "Response");
    if (in.GetMessageName() == "Price") {
      UTF8String item;
      int32_t quantity = 0;
      ReadParam(in, "Item", item);
      ReadParam(in, "Quantity", quantity);
      // This exception goes out as an exception reply. The caller at 908 expects to receive it as
      // EROUnregisteredServerException.
      if (item != "tea") throw EROException("We only sell tea");
      const double price = 2.5 * quantity;
      WriteParam(out, "Result", price);
    } else {
      UTF8String customer;
      double total = 0;
      ReadParam(in, "Customer", customer);
      ReadParam(in, "Total", total);
      TDemoOrder order;
      order.Customer = customer;
      order.Total = total * 1.2;
      TDemoOrder* result = &order;
      WriteParam(out, "Result", result);
      WriteParam(out, "Total", order.Total);
    }
    out.WriteToStream(reply);
  } catch (const Exception& e) {
    // Any partial reply is discarded before the exception reply is written into the same stream.
    reply.SetSize(0);
    out.WriteException(reply, e);
  }
}

// Each of the first `n` bytes becomes two hex digits and a space, and "..." is always appended.
// The 4-byte buffer fits "FF " plus the terminator.
std::string HexStart(std::string_view bytes, std::size_t n) {
  std::string out;
  char buf[4];
  for (std::size_t i = 0; i < bytes.size() && i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02X ", static_cast<unsigned char>(bytes[i]));
    out += buf;
  }
  return out + "...";
}

}  // namespace

bool DemoMessaging(std::ostream& out) {
  AddComplexTypeClass(&TDemoOrder::StaticClass());
  TROBinMessage message;
  TROInProcessChannel channel;
  std::string lastRequest;
  // The raw request bytes are copied for the hex dump before Serve parses them.
  channel.OnRequest = [&](TStream& request, TStream& reply) {
    lastRequest = request.ReadAllFromStart();
    Serve(request, reply);
  };
  const ComPtr<IDemoShop> shop = ComPtr<IDemoShop>::QueryFrom(
      static_cast<TROProxy*>(new TDemoShop_Proxy(ComPtr<IROMessage>(&message), ComPtr<IROChannel>(&channel))));

  bool ok = true;
  const double price = shop->Price("tea", 4);
  out << "  DemoShop.Price(\"tea\", 4) = " << price << "\n";
  out << "  request on the wire (" << lastRequest.size() << " bytes): " << HexStart(lastRequest, 40) << "\n";
  ok = ok && price == 10.0;

  double total = 10.0;
  std::unique_ptr<TDemoOrder> order(shop->Checkout("Ann", total));
  out << "  DemoShop.Checkout(\"Ann\", total=10) = order for " << (order ? order->Customer : "?")
      << ", in-out total now " << total << "\n";
  ok = ok && order && order->Customer == "Ann" && total == 12.0;

  try {
    shop->Price("coffee", 1);
    ok = false;
  } catch (const EROUnregisteredServerException& e) {
    out << "  DemoShop.Price(\"coffee\", 1) raised " << e.ClassName() << ": " << e.Message() << "\n";
  }
  out << "  calls made: " << channel.DispatchCount()
      << ", message body released after each: " << (message.Body() == nullptr ? "yes" : "no") << "\n";
  RemoveComplexTypeClass(&TDemoOrder::StaticClass());
  return ok && message.Body() == nullptr;
}

}  // namespace vortool
