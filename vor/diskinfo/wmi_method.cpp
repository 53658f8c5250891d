// The instrumentation method: the Win32_DiskDrive instance of a physical drive (and, when it has no
// serial number, the Win32_PhysicalMedia instance) turned into identify data.
#include <algorithm>
#include <string>

#include "vor/core/strings.h"
#include "vor/diskinfo/disk_context.h"
#include "vor/diskinfo/disk_methods.h"
#include "vor/diskinfo/method_support.h"
#include "vor/platform/instrumentation.h"

namespace vor {

using namespace diskinfo_detail;

namespace {

// Passed as the flags argument of each ExecQuery.
constexpr int32_t kWbemFlagReturnImmediately = 16;

// The CIM type codes treated as integers are 2, 3 and 16 through 20.
bool IsIntegerCim(int32_t cimType) {
  return cimType == 2 || cimType == 3 || (cimType >= 16 && cimType <= 20);
}

// Null and empty values give empty text, and so does any type not listed. The tests show that for
// integer types AsInteger throws on a 64-bit value above 2^31 - 1 and on text such as "12abc".
std::string ScalarText(const Variant& value, int32_t cimType) {
  if (value.IsNull() || value.IsEmpty()) return {};
  if (IsIntegerCim(cimType)) return std::to_string(value.AsInteger());
  switch (cimType) {
    case 4:
    case 5:
      return FloatToText(value.AsDouble());
    case 8:
    case 21:
    case 101:
    case 102:
      return value.ToString();
    case 11:
      return value.AsBoolean() ? "True" : "False";
    default:
      return {};
  }
}

// A property value as the automation Variant it was delivered as.
Variant ToVariant(const platform::WbemValue& value) {
  using Kind = platform::WbemValue::Kind;
  switch (value.Type) {
    case Kind::Empty:
      break;
    case Kind::Null:
      return Variant::Null();
    case Kind::Integer:
      // Values that fit 32 bits become an int32 Variant, and larger ones keep 64 bits.
      if (value.Integer >= INT32_MIN && value.Integer <= INT32_MAX) return Variant(static_cast<int32_t>(value.Integer));
      return Variant(value.Integer);
    case Kind::Float:
      return Variant(value.Float);
    case Kind::Boolean:
      return Variant(value.Boolean);
    case Kind::Text:
      return Variant(value.Text);
    case Kind::Array: {
      // An empty array gets bounds 0 to -1. Each item is converted recursively.
      Variant items = Variant::CreateArray(0, static_cast<int32_t>(value.Elements.size()) - 1, varVariant);
      for (std::size_t i = 0; i < value.Elements.size(); ++i) {
        items.PutElement(static_cast<int32_t>(i), ToVariant(value.Elements[i]));
      }
      return items;
    }
  }
  return Variant();
}

// The decimal 32-bit value of a text, 0 when it is none.
int32_t IntegerValue(const std::string& text) {
  // For example, "7814037168" parses but exceeds 32 bits, so it yields 0, and words 60-61 stay
  // zero for that drive.
  int64_t v = 0;
  if (!TryStrToInt64(text, v) || v < INT32_MIN || v > INT32_MAX) return 0;
  return static_cast<int32_t>(v);
}

std::string DriveQuery(const char* head, int n) {
  return head + std::to_string(n) + "'";
}

// Names arrive lower-cased, and unknown names are ignored. low16 keeps only the low 16 bits; for
// example, 121601 cylinders are stored as 56065.
void ApplyProperty(TIdentifyBuffer& id, const std::string& name, const std::string& text, uint64_t& sectors64) {
  const auto low16 = [&] { return static_cast<uint16_t>(IntegerValue(text)); };
  if (name == "totalcylinders") {
    SetIdentifyWord(id, 1, low16());
  } else if (name == "totalheads") {
    SetIdentifyWord(id, 3, low16());
  } else if (name == "totalsectors") {
    const auto v = static_cast<uint32_t>(IntegerValue(text));
    SetIdentifyWord(id, 60, static_cast<uint16_t>(v));
    SetIdentifyWord(id, 61, static_cast<uint16_t>(v >> 16));
    int64_t full = 0;
    // The full positive count is kept separately for the 48-bit field. Text that does not parse,
    // or is not positive, gives 0.
    sectors64 = TryStrToInt64(text, full) && full > 0 ? static_cast<uint64_t>(full) : 0;
  } else if (name == "sectorspertrack") {
    SetIdentifyWord(id, 6, low16());
  } else if (name == "bytespersector") {
    SetIdentifyWord(id, 5, low16());
  } else if (name == "serialnumber") {
    NormalizeSerial(text, &id[kSerialOffset], kSerialSize);
  } else if (name == "firmwarerevision") {
    // Firmware and model text is truncated to its field and not padded. For example, a
    // 45-character model keeps its first 40 characters.
    std::copy_n(text.begin(), std::min(text.size(), kFirmwareSize), &id[kFirmwareOffset]);
  } else if (name == "model") {
    std::copy_n(text.begin(), std::min(text.size(), kModelSize), &id[kModelOffset]);
  }
}

}  // namespace

// Array items are joined with '|', each formatted with the array's CIM type, so a null item leaves
// an empty piece: "|7".
std::string WmiValueToText(const platform::WbemValue& wbemValue, int32_t cimType) {
  const Variant value = ToVariant(wbemValue);
  if (!value.IsArray()) return ScalarText(value, cimType);
  std::string text;
  const std::vector<Variant>& items = value.Elements();
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) text += '|';
    text += ScalarText(items[i], cimType);
  }
  return text;
}

void GetDevInfoWMI(TDiskContext& context, int n) {
  TIdentifyBuffer& id = context.Identify;
  // Zeroing first means a property the instance lacks leaves its field zero.
  id.fill(0);
  try {
    const std::unique_ptr<platform::WbemLocator> locator = context.Platform.Instrumentation->CreateLocator();
    const auto services = locator->ConnectServer(".", "root\\CIMV2", "", "", "", "", 0);
    const auto drives =
        services->ExecQuery(DriveQuery("SELECT * FROM Win32_DIskDrive WHERE DeviceID = '\\\\\\\\.\\\\PHYSICALDRIVE", n),
                            "WQL", kWbemFlagReturnImmediately);
    if (drives->Count() == 0) Fail("GetDevInfoWMI filed!");
    const auto drive = drives->FirstItem();
    if (!drive) Fail("GetDevInfoWMI filed!");
    uint64_t sectors64 = 0;
    for (const platform::WbemProperty& prop : drive->Properties()) {
      const std::string name = LowerCase(prop.Name);
      const std::string text = WmiValueToText(prop.Value, prop.CIMType);
      // Word 0 and RawType are set only when the instance has at least one property. Word 4 is
      // recomputed after every property from words 6 and 5, truncated to 16 bits; for example, 63
      // * 512 = 32256.
      context.RawType = false;
      SetIdentifyWord(id, 0, 0x0040);
      ApplyProperty(id, name, text, sectors64);
      SetIdentifyWord(id, 4, static_cast<uint16_t>(IdentifyWord(id, 6) * IdentifyWord(id, 5)));
    }
    // TotalSectors is a 64-bit count, which words 60-61 cannot hold beyond 2^31 - 1.
    if (sectors64 != 0) StoreSectorCount48(id, sectors64, IdentifyWord(id, 5));

    // The media query runs only when the first serial byte is zero. The tests show that a blank
    // serial from the drive does not trigger it.
    if (id[kSerialOffset] == 0) {
      const auto media = services->ExecQuery(
          DriveQuery("SELECT SerialNumber FROM Win32_PhysicalMedia  WHERE Tag = '\\\\\\\\.\\\\PHYSICALDRIVE", n), "WQL",
          kWbemFlagReturnImmediately);
      if (media->Count() > 0) {
        const auto item = media->FirstItem();
        if (!item) Fail("GetDevInfoWMI filed!");
        for (const platform::WbemProperty& prop : item->Properties()) {
          if (LowerCase(prop.Name) != "serialnumber") continue;
          std::string text;
          const Variant value = ToVariant(prop.Value);
          // Only a string-typed (CIM type 8) value is used. Anything else passes empty text to
          // NormalizeSerial.
          if (!value.IsNull() && prop.CIMType == 8) text = value.ToString();
          NormalizeSerial(text, &id[kSerialOffset], kSerialSize);
        }
      }
    }
  } catch (const std::exception&) {
    Fail("GetDevInfoWMI filed!");
  }
}

}  // namespace vor
