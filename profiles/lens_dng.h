// profiles/lens_dng.h: the lens correction a DNG file carries in its
// opcode lists.
//
// A DNG may describe its own lens in OpcodeList3 (tag 51022) of IFD0 or of
// one of IFD0's SubIFDs: a WarpRectilinear opcode (radial distortion per
// colour plane; lateral chromatic aberration follows from how the outer
// planes differ from the reference plane) and a FixVignetteRadial opcode.
// The first opcode list that yields anything gives the profile (source
// `dng`, lens model "Embedded DNG opcodes"); lists are never merged.
// Nothing here reports an error: unreadable structure, counts past the
// end, over 1000 opcodes, coefficients that are no finite float, or a
// reference plane no colour ratio can be taken to end in no profile, or in
// what was found before the fault: every value of a profile can be stored. Every count is checked against the
// bytes before it is used.
//
// Example:
//   if (std::optional<LensProfile> p = LensDNG::profile(fileBytes)) useIt(*p);
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "recipe/lens_correction.h"

namespace zelto::LensDNG {

/// The profile carried by the file's bytes, or nothing.
std::optional<LensProfile> profile(std::string_view fileBytes);

/// The same for a file (named apart so that a std::string never means
/// either), read memory-mapped so only the IFDs and opcode
/// lists are touched; a file that cannot be read gives nothing.
std::optional<LensProfile> profileOfFile(const std::filesystem::path& file);

/// One opcode list's result (exposed for tests and fuzzing).
std::optional<LensProfile> profileFromOpcodeList(std::string_view list);

}  // namespace zelto::LensDNG
