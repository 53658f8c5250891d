"""An independent reading of how a 512-byte IDENTIFY DEVICE block, as a drive delivers it, becomes
the disk reader's published results. Standard library only.

decode(block) returns a dict keyed like the result properties; the text fields are bytes (they
may hold any byte but the trimmed ones).
"""
import struct

KINDS = ("dkFixed", "dkRemovable", "dkCDROM", "dkUnknown", "dkTape", "dkOptical", "dkArray")

# Word ranges whose two bytes come exchanged from the drive: serial, then firmware and model.
_TEXT_WORDS = (range(10, 20), range(23, 47))

# Below this many LBA sectors (16384 cylinders x 16 heads x 63 sectors) the capacity comes from
# the geometry words instead.
CHS_LIMIT = 16515072


def swap_text_words(block):
    """The text fields put into reading order; every other word untouched."""
    out = bytearray(block)
    for words in _TEXT_WORDS:
        for w in words:
            out[2 * w], out[2 * w + 1] = block[2 * w + 1], block[2 * w]
    return bytes(out)


def trim(field):
    """Leading and trailing bytes below 0x21 (NUL, controls, blank) go; inner bytes stay."""
    start, end = 0, len(field)
    while start < end and field[start] < 0x21:
        start += 1
    while end > start and field[end - 1] < 0x21:
        end -= 1
    return bytes(field[start:end])


def word(buf, i):
    return struct.unpack_from("<H", buf, 2 * i)[0]


# Deliberate change of the project: 0x848A is the CompactFlash signature, not a packet device, so
# it reads as removable media although bit 15 is set.
CFA_SIGNATURE = 0x848A


def kind_from_config(w0):
    """Word 0 read as ATA general-configuration bits; the first matching bit wins."""
    if w0 == CFA_SIGNATURE:
        return "dkRemovable"
    if w0 & 0x8000:
        return "dkCDROM"
    if w0 & 0x0080:
        return "dkRemovable"
    if w0 & 0x0040:
        return "dkFixed"
    return "dkUnknown"


def kind_from_scsi_type(w0):
    """Word 0 read as a SCSI peripheral device type, compared whole."""
    return {0: "dkFixed", 1: "dkTape", 5: "dkCDROM", 7: "dkOptical", 12: "dkArray"}.get(w0, "dkUnknown")


def sectors48(buf):
    """Words 100-103 when word 83 is valid (bits 15-14 = 01) and announces 48-bit addressing
    (bit 10); otherwise None."""
    w83 = word(buf, 83)
    if (w83 & 0xC000) != 0x4000 or not w83 & 0x0400:
        return None
    return struct.unpack_from("<Q", buf, 200)[0]


def logical_sector_size(buf):
    """Bytes per logical sector: words 117-118 (in words) when word 106 is valid (bits 15-14 = 01)
    and says so (bit 12) and the size is a power of two from 512 bytes to 1 MiB; otherwise 512.
    The 1 MiB bound is the project's: it keeps the capacity product within 64 bits."""
    w106 = word(buf, 106)
    if (w106 & 0xC000) == 0x4000 and w106 & 0x1000:
        size = 2 * struct.unpack_from("<I", buf, 234)[0]
        if 512 <= size <= 0x100000 and size & (size - 1) == 0:
            return size
    return 512


def capacity(buf, cyl, heads, spt, lba):
    """Words 60-61, or the geometry product below the CHS limit, times 512."""
    sectors = lba if lba >= CHS_LIMIT else (cyl * heads * spt) & 0xFFFFFFFF
    result = sectors * 512
    # Deliberate change of the project: where that rule cannot be right (a 48-bit count beyond what
    # words 60-61 can hold, or logical sectors other than 512 bytes) the 48-bit count times the
    # logical sector size is used when it is larger. Only the low 48 bits of the count take part
    # in the product (the project's bound against overflow; the test for "beyond" sees all 64).
    count, size = sectors48(buf), logical_sector_size(buf)
    if count is not None and (count > 0x0FFFFFFF or size != 512):
        result = max(result, (count & 0xFFFFFFFFFFFF) * size)
    return result


def decode_buffer(buf, raw_type=False):
    """Decodes an identify buffer already in reading order (text fields unswapped)."""
    w = lambda i: word(buf, i)
    cyl, heads, spt = w(1), w(3), w(6)
    lba = struct.unpack_from("<I", buf, 120)[0]
    return {
        "DeviceKind": kind_from_scsi_type(w(0)) if raw_type else kind_from_config(w(0)),
        "Cylinders": cyl,
        "Heads": heads,
        "BytesPerTrack": w(4),
        "BytesPerSector": w(5),
        "SectorsPerTrack": spt,
        "SerialNumber": trim(buf[20:40]),
        "BufferSize": w(21) * 512,
        "ECCCount": w(22) - 0x10000 if w(22) & 0x8000 else w(22),  # a signed 16-bit count
        "FirmwareRevision": trim(buf[46:54]),
        "ModelNumber": trim(buf[54:94]),
        "LBASectors": lba,
        "Capacity": capacity(buf, cyl, heads, spt, lba),
        "HasAtaConfig": not raw_type,
    }


def decode(block):
    """A raw block as the SMART identify request returns it: swapped into reading order, word 0 as
    configuration bits."""
    if len(block) != 512:
        raise ValueError("an IDENTIFY block has 512 bytes")
    return decode_buffer(swap_text_words(block), raw_type=False)
