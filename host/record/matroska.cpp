/*
 * Builds a Matroska stream in memory, byte by byte. matroskaHeader() gives the bytes that open the
 * stream and leaves its segment open-ended; the output of each matroskaFrame() call is appended
 * behind it as one more cluster. The small put functions append an ID, a size and the contents to
 * a vector. The header nests finished vectors, while a frame works out its sizes first and writes
 * straight into the caller's buffer.
 */
#include "host/record/matroska.h"

#include <algorithm>
#include <string_view>

namespace vorkel::host {

namespace {

// The IDs include their length marker bits, so putId() writes them unchanged.
constexpr std::uint32_t kEbml = 0x1A45DFA3, kEbmlVersion = 0x4286, kEbmlReadVersion = 0x42F7, kEbmlMaxIdLength = 0x42F2,
                        kEbmlMaxSizeLength = 0x42F3, kDocType = 0x4282, kDocTypeVersion = 0x4287,
                        kDocTypeReadVersion = 0x4285, kSegment = 0x18538067, kInfo = 0x1549A966,
                        kTimestampScale = 0x2AD7B1, kTracks = 0x1654AE6B, kTrackEntry = 0xAE, kTrackNumber = 0xD7,
                        kTrackUid = 0x73C5, kTrackType = 0x83, kCodecId = 0x86, kCodecPrivate = 0x63A2, kVideo = 0xE0,
                        kPixelWidth = 0xB0, kPixelHeight = 0xBA, kCluster = 0x1F43B675, kTimestamp = 0xE7,
                        kBlockGroup = 0xA0, kBlock = 0xA1, kBlockDuration = 0x9B;
constexpr std::size_t kFrameBytes = kFramePixels * 3;

void putId(std::vector<std::uint8_t>& b, std::uint32_t id) {
  // The value itself tells its length: 0x4286 is above 0xFF and goes out as 42 86.
  int bytes = id > 0xFFFFFF ? 4 : id > 0xFFFF ? 3 : id > 0xFF ? 2 : 1;
  while (bytes--) b.push_back(static_cast<std::uint8_t>(id >> (8 * bytes)));
}

// Every size as eight bytes: the lengths are known before the contents.
void putSize(std::vector<std::uint8_t>& b, std::uint64_t size) {
  // The leading 01 announces an eight-byte size and leaves 56 bits for the value: 8 becomes 01 00
  // 00 00 00 00 00 08.
  b.push_back(0x01);
  for (int i = 6; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
}

// The value takes eight bytes however small it is, so with a one-byte ID the element is 1 + 8 + 8
// = 17 bytes. matroskaFrame() counts on that.
void putUnsigned(std::vector<std::uint8_t>& b, std::uint32_t id, std::uint64_t v) {
  putId(b, id);
  putSize(b, 8);
  for (int i = 7; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void putBytes(std::vector<std::uint8_t>& b, std::uint32_t id, const std::vector<std::uint8_t>& bytes) {
  putId(b, id);
  putSize(b, bytes.size());
  b.insert(b.end(), bytes.begin(), bytes.end());
}

void putText(std::vector<std::uint8_t>& b, std::uint32_t id, std::string_view text) {
  putBytes(b, id, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// The body must be complete before the call, as its size is written ahead of it.
std::vector<std::uint8_t> master(std::uint32_t id, const std::vector<std::uint8_t>& body) {
  std::vector<std::uint8_t> b;
  putBytes(b, id, body);
  return b;
}

// `bytes` of v, lowest first (at most four).
void putLittle(std::vector<std::uint8_t>& b, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Rounds down: 1999 ns is microsecond 1.
std::uint64_t micros(machine::VirtualTime t) { return static_cast<std::uint64_t>(t) / kStreamTickNs; }

}  // namespace

// The bitmap header has a negative height: top row first.
std::vector<std::uint8_t> matroskaHeader() {
  std::vector<std::uint8_t> ebml;
  putUnsigned(ebml, kEbmlVersion, 1);
  putUnsigned(ebml, kEbmlReadVersion, 1);
  // These two limits match what is written here: IDs of up to four bytes, sizes of eight.
  putUnsigned(ebml, kEbmlMaxIdLength, 4);
  putUnsigned(ebml, kEbmlMaxSizeLength, 8);
  putText(ebml, kDocType, "matroska");
  putUnsigned(ebml, kDocTypeVersion, 4);
  putUnsigned(ebml, kDocTypeReadVersion, 2);
  std::vector<std::uint8_t> bitmap;
  // The length of the whole bitmap header, this field included: 24 bytes of fields up to the image
  // size, then 16 of zeros.
  putLittle(bitmap, 40, 4);
  putLittle(bitmap, kFrameWidth, 4);
  // -200 wraps to 0xFFFFFF38, stored as 38 FF FF FF.
  putLittle(bitmap, static_cast<std::uint32_t>(-kFrameHeight), 4);
  putLittle(bitmap, 1, 2);   // planes
  putLittle(bitmap, 24, 2);  // bits per pixel
  putLittle(bitmap, 0, 4);   // uncompressed
  putLittle(bitmap, kFrameBytes, 4);
  bitmap.insert(bitmap.end(), 16, 0);  // resolution and colour counts: none
  std::vector<std::uint8_t> video, track, info;
  putUnsigned(video, kPixelWidth, kFrameWidth);
  putUnsigned(video, kPixelHeight, kFrameHeight);
  // The block head in matroskaFrame() names this same track number.
  putUnsigned(track, kTrackNumber, 1);
  putUnsigned(track, kTrackUid, 1);
  putUnsigned(track, kTrackType, 1);
  // This codec ID says that the private data is a bitmap header, which describes the raw pixels.
  putText(track, kCodecId, "V_MS/VFW/FOURCC");
  putBytes(track, kCodecPrivate, bitmap);
  putBytes(track, kVideo, video);
  putUnsigned(info, kTimestampScale, kStreamTickNs);
  std::vector<std::uint8_t> b = master(kEbml, ebml);
  putId(b, kSegment);
  // All value bits set is the reserved mark for an unknown size, so clusters can follow without
  // end.
  b.insert(b.end(), {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});  // size unknown: a stream
  const auto infoElement = master(kInfo, info);
  b.insert(b.end(), infoElement.begin(), infoElement.end());
  const auto tracks = master(kTracks, master(kTrackEntry, track));
  b.insert(b.end(), tracks.begin(), tracks.end());
  return b;
}

void matroskaFrame(std::vector<std::uint8_t>& out, machine::VirtualTime partStart, machine::VirtualTime shown,
                   machine::VirtualTime until, const std::array<std::uint8_t, kFramePixels>& pixels,
                   const machine::DacPalette& palette) {
  // Both times are rounded before subtracting, so frames stay on one grid. With partStart 0, shown
  // 1500 and until 3999, the frame is at 1 for 2 ticks, and a next one shown at 3999 begins at 3.
  // `shown` must not precede `partStart`: the difference is unsigned and would wrap.
  const std::uint64_t at = micros(shown) - micros(partStart);
  // Two times within the same microsecond would give a length of 0, hence the minimum.
  const std::uint64_t length = std::max<std::uint64_t>(1, micros(until) - micros(shown));
  out.clear();
  constexpr std::size_t kBlockHead = 4;  // track 1, time 0 from the cluster, no flags
  // The three sizes must match the writes below byte for byte. With 192000 pixel bytes, the block
  // is 192013, the group 17 more for the duration, 192030, and the cluster contents 17 + 9 +
  // 192030 = 192056.
  const std::size_t block = 1 + 8 + kBlockHead + kFrameBytes;
  const std::size_t group = block + (1 + 8 + 8);
  const std::size_t cluster = (1 + 8 + 8) + (1 + 8 + group);
  putId(out, kCluster);
  putSize(out, cluster);
  putUnsigned(out, kTimestamp, at);
  putId(out, kBlockGroup);
  putSize(out, group);
  putId(out, kBlock);
  putSize(out, kBlockHead + kFrameBytes);
  // 0x81 is track 1 in the one-byte length coding; two bytes of relative time and one of flags
  // follow.
  out.insert(out.end(), {0x81, 0x00, 0x00, 0x00});
  const std::size_t pixelsAt = out.size();
  // Resized before the pointer is taken, since growing the vector may move its bytes.
  out.resize(pixelsAt + kFrameBytes);
  const PaletteColours colours = paletteColours(palette);
  std::uint8_t* bgr = out.data() + pixelsAt;
  for (const std::uint8_t index : pixels) {
    // The lowest byte goes out first, as blue: 0x112233 becomes 33 22 11.
    const std::uint32_t c = colours[index];
    *bgr++ = static_cast<std::uint8_t>(c);
    *bgr++ = static_cast<std::uint8_t>(c >> 8);
    *bgr++ = static_cast<std::uint8_t>(c >> 16);
  }
  putUnsigned(out, kBlockDuration, length);
}

}  // namespace vorkel::host
