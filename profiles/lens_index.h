// profiles/lens_index.h: matching keys of the lens database, computed once
// at load (internal to the lens lookup).
//
// The lookup scores every lens against the photo's lens name, which means
// normalising and tokenising about four thousand model texts. Doing that
// per call cost far more than the lookup's budget (bench/profiles), so the
// keys are computed once, and three inverted indexes narrow the lenses
// worth scoring to those that can reach the acceptance threshold: a
// containment score needs a shared byte trigram (or a name under three
// bytes), a token score of at least 54.5 needs nearly all query tokens.
// Lenses outside the candidates provably score below the threshold, so the
// result equals scoring every lens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "profiles/lens_library.h"
#include "profiles/lens_text.h"

namespace zelto::lens_detail {

struct ModelKeys {
  lens_text::Normalised a;          // normalised model text
  lens_text::Normalised b;          // normalised maker followed by the model text
  std::vector<std::string> tokens;  // token set of "model maker"
};

struct LensKeys {
  std::string maker;  // normalised maker
  std::vector<ModelKeys> models;
  std::vector<std::string> searchTokens;  // maker, models and mounts
};

struct CameraKeys {
  std::string maker;                // normalised
  std::vector<std::string> models;  // normalised
};

/// The score threshold below which the automatic lookup gives nothing.
inline constexpr float acceptScore = 55;

struct LensIndex {
  explicit LensIndex(const LensLibrary::Database& db);

  /// Indexes of lenses that may score at least `acceptScore` − 0.5 for
  /// the query, ascending; every lens when the query is too short to narrow.
  std::vector<std::uint32_t> candidates(const lens_text::Normalised& q,
                                        const std::vector<std::string>& queryTokens) const;

  /// Model score of lens `i` (0 to 100) for the query forms.
  float score(std::size_t i, const lens_text::Normalised& q,
              const std::vector<std::string>& queryTokens) const;

  /// Index of the first camera matching the normalised make and model, or -1.
  std::ptrdiff_t findCamera(std::string_view make, std::string_view model) const;

  std::vector<LensKeys> lenses;
  std::vector<CameraKeys> cameras;

 private:
  using Postings = std::unordered_map<std::string, std::vector<std::uint32_t>>;
  Postings byTrigramOfB_;        // some b holds the trigram
  Postings byLeadingTrigramOfA_; // some a starts with the trigram
  std::vector<std::uint32_t> shortA_;  // some a of 1 or 2 bytes
  Postings byToken_;
  Postings camerasByModel_;
};

}  // namespace zelto::lens_detail
