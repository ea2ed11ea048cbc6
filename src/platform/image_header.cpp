/*
 * Follows the DOS header to the PE headers, checking each field before relying on the next, and
 * answers 0 at the first mismatch.
 */
#include "platform/image_header.h"

#include "platform/unaligned_load.h"

std::uint32_t imageSizeFromHeader(const std::uint8_t* page) {
    if (loadUnaligned<std::uint16_t>(page, 0) != 0x5A4D) return 0;  // "MZ"
    const auto lfanew = loadUnaligned<std::int32_t>(page, 0x3C);
    // With 3584 the largest offset let through, the last read below ends at 3584 + 84 = 3668,
    // inside the page.
    if (lfanew < 0 || lfanew > static_cast<std::int32_t>(kImageHeaderPage) - 512) return 0;
    const auto nt = static_cast<std::size_t>(lfanew);
    if (loadUnaligned<std::uint32_t>(page, nt) != 0x00004550) return 0;  // "PE\0\0"
    if (loadUnaligned<std::uint16_t>(page, nt + 24) != 0x20B) return 0;   // PE32+
    return loadUnaligned<std::uint32_t>(page, nt + 24 + 56);              // OptionalHeader.SizeOfImage
}
