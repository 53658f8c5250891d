/*
 * Checks the identify decoder on hand-built blocks. Block sets words and raw bytes in chained
 * calls. A table of cases runs DecodeIdentify and compares kind, capacity, model and HasAtaConfig
 * under each case's label. Further tests cover field extraction, the text-word exchange and its
 * reversal, both forms of serial normalization, and a StoreSectorCount48 result read back by the
 * decoder.
 */
#include "vor/diskinfo/identify.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace vor {
namespace {

// A zeroed buffer whose setters return *this so a case fits in one expression; a later call for
// the same word overwrites an earlier one.
struct Block {
  TIdentifyBuffer b{};
  Block& W(std::size_t word, uint16_t v) {
    SetIdentifyWord(b, word, v);
    return *this;
  }
  // Word 60 gets the low 16 bits, word 61 the high.
  Block& Lba(uint32_t v) { return W(60, static_cast<uint16_t>(v)).W(61, static_cast<uint16_t>(v >> 16)); }
  Block& Lba48(uint64_t v) {
    // Overwrites word 83 with exactly the valid pattern plus bit 10, so IdentifySectors48 accepts
    // it.
    W(83, 0x4400);
    for (std::size_t w = 100; w <= 103; ++w, v >>= 16) W(w, static_cast<uint16_t>(v));
    return *this;
  }
  Block& Bytes(std::size_t offset, const std::string& bytes) {
    // Copies bytes verbatim without swapping or a terminator; embedded NULs need strings built
    // with the s suffix.
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(offset));
    return *this;
  }
};

TEST(IdentifyDecode, EdgeCases) {
  using namespace std::string_literals;
  struct Case {
    const char* label;
    Block block;
    bool raw;
    TDeviceKind kind;
    int64_t capacity;
    std::string model;
  };
  // 16383 x 16 x 63 x 512 = 8,455,200,768 while LBA 16,515,071 is under the threshold. At
  // 16,515,072, words 60-61 win: 8,455,716,864. In the invalid-word-83 case, W(83, 0xFFFF) comes
  // after Lba48 and overrides its bits.
  const Case cases[] = {
      {"CHS below the LBA threshold", Block().W(1, 16383).W(3, 16).W(6, 63).Lba(16515071).W(0, 0x0040), false, dkFixed,
       8455200768, ""},
      {"LBA at the threshold", Block().W(1, 16383).W(3, 16).W(6, 63).Lba(16515072).W(0, 0x0040), false, dkFixed,
       8455716864, ""},
      {"48-bit count of a 4 TB disk beats saturated words 60-61",
       Block().W(0, 0x0040).W(1, 16383).W(3, 16).W(6, 63).Lba(0x0FFFFFFF).Lba48(7814037168ull), false, dkFixed,
       7814037168ll * 512, ""},
      {"48-bit count of a small disk leaves the cylinder product (qemu's 2 GiB disk)",
       Block().W(0, 0x0040).W(1, 4161).W(3, 16).W(6, 63).Lba(4194304).Lba48(4194304), false, dkFixed,
       4161ll * 16 * 63 * 512, ""},
      {"48-bit count up to the LBA28 limit leaves words 60-61",
       Block().W(0, 0x0040).W(1, 16383).W(3, 16).W(6, 63).Lba(0x0FFFFFFF).Lba48(0x0FFFFFFF), false, dkFixed,
       0x0FFFFFFFll * 512, ""},
      {"48-bit words ignored when word 83 is not valid", Block().Lba(0x0FFFFFFF).Lba48(7814037168ull).W(83, 0xFFFF),
       false, dkUnknown, 0x0FFFFFFFll * 512, ""},
      {"48-bit count with 4096-byte logical sectors",
       Block().Lba(976754646).Lba48(976754646).W(106, 0x5000).W(117, 2048), false, dkUnknown, 976754646ll * 4096, ""},
      {"blank model", Block().Bytes(54, std::string(40, ' ')), false, dkUnknown, 0, ""},
      {"model keeps inner blanks, drops trailing NULs", Block().Bytes(54, "  ACME  DISK\0\0\0"s), false, dkUnknown, 0,
       "ACME  DISK"},
      {"control characters trimmed at both ends", Block().Bytes(54, "\x01\tX\x02Y\x1f\x7f\r"s), false, dkUnknown, 0,
       "X\x02Y\x1f\x7f"},
      {"bit 15 wins over bit 7", Block().W(0, 0x8080), false, dkCDROM, 0, ""},
      {"fixed", Block().W(0, 0x0040), false, dkFixed, 0, ""},
      {"no bits", Block().W(0, 0x0000), false, dkUnknown, 0, ""},
      {"removable", Block().W(0, 0x0080), false, dkRemovable, 0, ""},
      {"CompactFlash signature", Block().W(0, 0x848A), false, dkRemovable, 0, ""},
      {"SCSI CD/DVD", Block().W(0, 0x0005), true, dkCDROM, 0, ""},
      {"SCSI disk", Block().W(0, 0x0000), true, dkFixed, 0, ""},
      {"SCSI tape", Block().W(0, 0x0001), true, dkTape, 0, ""},
      {"SCSI optical", Block().W(0, 0x0007), true, dkOptical, 0, ""},
      {"SCSI array", Block().W(0, 0x000C), true, dkArray, 0, ""},
      {"SCSI disk with qualifier bits", Block().W(0, 0x0020), true, dkUnknown, 0, ""},
      {"0x848A read as a SCSI type", Block().W(0, 0x848A), true, dkUnknown, 0, ""},
      {"CHS product wraps at 32 bits", Block().W(1, 0xFFFF).W(3, 0xFFFF).W(6, 0xFFFF), false, dkUnknown,
       int64_t{static_cast<uint32_t>(0xFFFFull * 0xFFFF * 0xFFFF)} * 512, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The raw flag decides whether word 0 is read as a SCSI type or as ATA bits.
    const TIdentifyInfo info = DecodeIdentify(c.block.b, c.raw);
    EXPECT_EQ(info.DeviceKind, c.kind);
    EXPECT_EQ(info.Capacity, c.capacity);
    EXPECT_EQ(info.ModelNumber, c.model);
    // HasAtaConfig must be the inverse of the raw flag in every case.
    EXPECT_EQ(info.HasAtaConfig, !c.raw);
  }
}

TEST(IdentifyDecode, FieldsAndWords) {
  Block b;
  // Word 21 = 0x0100 is 256 units of 512 bytes, 131,072; word 22 = 0xFFFF must read back as -1.
  b.W(1, 1024).W(3, 15).W(4, 32256).W(5, 512).W(6, 63).W(21, 0x0100).W(22, 0xFFFF).Lba(0x12345678);
  // The serial's leading blanks are trimmed; the shorter texts end in the block's zero bytes,
  // which trimming drops.
  b.Bytes(20, "  SN-1").Bytes(46, "FW1.0").Bytes(54, "MODEL X");
  const TIdentifyInfo info = DecodeIdentify(b.b, false);
  EXPECT_EQ(info.Cylinders, 1024);
  EXPECT_EQ(info.Heads, 15);
  EXPECT_EQ(info.BytesPerTrack, 32256);
  EXPECT_EQ(info.BytesPerSector, 512);
  EXPECT_EQ(info.SectorsPerTrack, 63);
  EXPECT_EQ(info.BufferSize, 131072u);
  EXPECT_EQ(info.ECCCount, -1);
  EXPECT_EQ(info.LBASectors, 0x12345678u);
  EXPECT_EQ(info.SerialNumber, "SN-1");
  EXPECT_EQ(info.FirmwareRevision, "FW1.0");
  EXPECT_EQ(info.ModelNumber, "MODEL X");
}

TEST(SwapIdentifyStrings, ExchangesOnlyTextWords) {
  Block b;
  // W(20) and W(47) touch bytes 40-41 and 94-95, just outside the exchanged ranges. The texts sit
  // at the starts of the serial, firmware and model fields.
  b.W(0, 0x1234).W(60, 0xABCD).W(20, 0x1122).W(47, 0x3344).Bytes(54, "TS34").Bytes(20, "ES").Bytes(46, "WF");
  TIdentifyBuffer before = b.b;
  SwapIdentifyStrings(b.b);
  // Each two-byte word reverses: "TS34" becomes "ST43".
  EXPECT_EQ(std::string(b.b.begin() + 54, b.b.begin() + 58), "ST43");
  EXPECT_EQ(std::string(b.b.begin() + 20, b.b.begin() + 22), "SE");
  EXPECT_EQ(std::string(b.b.begin() + 46, b.b.begin() + 48), "FW");
  EXPECT_EQ(IdentifyWord(b.b, 0), 0x1234);
  EXPECT_EQ(IdentifyWord(b.b, 60), 0xABCD);
  EXPECT_EQ(IdentifyWord(b.b, 20), 0x1122);  // buffer size word, between the two text ranges
  EXPECT_EQ(IdentifyWord(b.b, 47), 0x3344);  // first word after the model
  // A second call must restore the block byte for byte.
  SwapIdentifyStrings(b.b);
  EXPECT_EQ(b.b, before);
}

TEST(NormalizeSerial, Forms) {
  using namespace std::string_literals;
  struct Case {
    const char* label;
    std::string text;
    std::string before;  // field contents before the call
    std::string after;
  };
  // An all-NUL start makes untouched field bytes visible.
  const std::string z20(20, '\0');
  // "3132333435363738" decodes to 0x31-0x38, and the pair exchange makes "21436587". "AB\0CD" is
  // cut to "AB": one byte, 0xAB, swapped with the NUL after it. Forty '4' digits plus "4142"
  // decode only twenty 0x44 bytes ('D'), and exchanging equal bytes changes nothing.
  const Case cases[] = {
      {"hex of raw identify bytes", "3132333435363738", z20, "21436587" + std::string(12, '\0')},
      {"not hex: as it stands", "XY-Z1234", z20, "XY-Z1234" + std::string(12, '\0')},
      {"lower-case hex digits", "a1b2", z20, "\xB2\xA1"s + std::string(18, '\0')},
      {"more than 40 digits decode 20 bytes", std::string(40, '4') + "4142", z20, std::string(20, 'D')},
      {"odd digit count drops the last digit", "31323", z20, "21" + std::string(18, '\0')},
      {"text ends at its NUL", "AB\0CD"s, z20, "\0\xAB"s + std::string(18, '\0')},
      {"empty text is hex: the whole field is exchanged", "", "abcdefghijklmnopqrst", "badcfehgjilknmporqts"},
      {"long plain text cut at 20", "S/N 0123456789ABCDEFGHIJ", z20, "S/N 0123456789ABCDEF"},
      {"short plain text keeps the rest", "ZZ", "abcdefghijklmnopqrst", "ZZcdefghijklmnopqrst"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::array<uint8_t, 20> field{};
    std::copy(c.before.begin(), c.before.end(), field.begin());
    NormalizeSerial(c.text, field.data(), field.size());
    EXPECT_EQ(std::string(field.begin(), field.end()), c.after);
  }
}

TEST(StoreSectorCount48, RoundTripsThroughTheDecoder) {
  TIdentifyBuffer b{};
  // 512-byte sectors leave word 106 untouched, so the size reads back as the default.
  StoreSectorCount48(b, 7814037168ull, 512);
  EXPECT_EQ(IdentifySectors48(b), 7814037168ull);
  EXPECT_EQ(IdentifyLogicalSectorSize(b), 512u);
  EXPECT_EQ(DecodeCapacity(b), 7814037168ll * 512);
  TIdentifyBuffer k{};
  // 4096 bytes stores 2048 in word 117 and 0x5000 in word 106.
  StoreSectorCount48(k, 976754646ull, 4096);
  EXPECT_EQ(IdentifyLogicalSectorSize(k), 4096u);
  EXPECT_EQ(DecodeCapacity(k), 976754646ll * 4096);
  // A nonsensical logical sector size is not trusted.
  SetIdentifyWord(k, 117, 3);
  // Three words are 6 bytes, below 512, so the default is returned.
  EXPECT_EQ(IdentifyLogicalSectorSize(k), 512u);
}

}  // namespace
}  // namespace vor
