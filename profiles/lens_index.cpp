// profiles/lens_index.cpp: keys, candidates and the model score.
#include "profiles/lens_index.h"

#include <algorithm>

namespace zelto::lens_detail {
namespace {

// Looking at the last entry is enough to avoid duplicates because the constructor posts indexes in
// rising order. A text "aaaa" yields the trigram "aaa" twice but lists its lens once. Posting out
// of order would break both uniqueness and sorting.
void post(std::unordered_map<std::string, std::vector<std::uint32_t>>& postings,
          std::string key, std::uint32_t i) {
  std::vector<std::uint32_t>& list = postings[std::move(key)];
  if (list.empty() || list.back() != i) list.push_back(i);
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

}  // namespace

// Position i means the same lens in db.lenses, in lenses and in the postings, and likewise for
// cameras. Postings hold numbers, not pointers, so they stay right when loadLocked moves the
// database after building the index.
LensIndex::LensIndex(const LensLibrary::Database& db) {
  lenses.reserve(db.lenses.size());
  for (std::uint32_t i = 0; i < db.lenses.size(); ++i) {
    const LensLibrary::Lens& lens = db.lenses[i];
    LensKeys keys;
    keys.maker = lens_text::normalised(lens.maker).text;
    bool hasShortA = false;
    for (const std::string& t : lens.models) {
      ModelKeys m{lens_text::normalised(t), lens_text::normalised(lens.maker + t),
                  lens_text::tokens(t + " " + lens.maker)};
      const std::string& b = m.b.text;
      // Writing the bound as p + 3 <= size keeps texts under three bytes from wrapping the
      // unsigned size. "abcd" posts "abc" and "bcd".
      for (std::size_t p = 0; p + 3 <= b.size(); ++p) post(byTrigramOfB_, b.substr(p, 3), i);
      const std::string& a = m.a.text;
      if (a.size() >= 3) {
        post(byLeadingTrigramOfA_, a.substr(0, 3), i);
      } else if (!a.empty()) {
        // Such a text has no trigram to be found by. The flag lists the lens once, however many
        // short models it has.
        hasShortA = true;
      }
      for (const std::string& tok : m.tokens) post(byToken_, tok, i);
      // The move comes last because a and b refer into m.
      keys.models.push_back(std::move(m));
    }
    if (hasShortA) shortA_.push_back(i);
    keys.searchTokens = lens_text::tokens(lens.maker + " " + join(lens.models) + " " + join(lens.mounts));
    lenses.push_back(std::move(keys));
  }
  cameras.reserve(db.cameras.size());
  for (std::uint32_t i = 0; i < db.cameras.size(); ++i) {
    const LensLibrary::Camera& camera = db.cameras[i];
    CameraKeys keys{lens_text::normalised(camera.maker).text, {}};
    for (const std::string& model : camera.models) {
      keys.models.push_back(lens_text::normalised(model).text);
      post(camerasByModel_, keys.models.back(), i);
    }
    cameras.push_back(std::move(keys));
  }
}

// Joins one group of lenses for each way score can reach the threshold. The result may hold lenses
// that score low, but must not miss one that scores high, so a change to score needs a matching
// change here.
std::vector<std::uint32_t> LensIndex::candidates(const lens_text::Normalised& q,
                                                 const std::vector<std::string>& queryTokens) const {
  std::vector<std::uint32_t> out;
  const auto addList = [&](const Postings& postings, const std::string& key) {
    const auto it = postings.find(key);
    if (it != postings.end()) out.insert(out.end(), it->second.begin(), it->second.end());
  };
  const std::string& qt = q.text;
  if (qt.size() < 3) {
    out.resize(lenses.size());
    for (std::uint32_t i = 0; i < out.size(); ++i) out[i] = i;
    return out;
  }

  // b contains q (which covers a contains q, a being b's tail): every
  // trigram of q is in b, so the rarest one's lenses suffice.
  const std::vector<std::uint32_t>* rarest = nullptr;
  for (std::size_t p = 0; p + 3 <= qt.size(); ++p) {
    const auto it = byTrigramOfB_.find(qt.substr(p, 3));
    // A trigram that no b holds proves that no b contains q. Leaving the loop matters, since a
    // later trigram would set rarest again.
    if (it == byTrigramOfB_.end()) {
      rarest = nullptr;
      break;
    }
    if (!rarest || it->second.size() < rarest->size()) rarest = &it->second;
  }
  if (rarest) out.insert(out.end(), rarest->begin(), rarest->end());

  // q contains a: a's leading trigram starts somewhere in q.
  for (std::size_t p = 0; p + 3 <= qt.size(); ++p) addList(byLeadingTrigramOfA_, qt.substr(p, 3));
  out.insert(out.end(), shortA_.begin(), shortA_.end());

  // Token score: 60 × shared / union ≥ 54.5 leaves fewer than a tenth of
  // the query's tokens unshared, so a lens must hold one of the
  // (that many + 1) rarest query tokens.
  if (!queryTokens.empty()) {
    // Unknown tokens count as size 0 and sort first, rightly using up places, as no lens can share
    // them. With nine tokens one is taken: a lens without it scores at most 60 × 8 / 9 = 53.3.
    // With twelve, two are taken, and lacking both leaves at most 50.
    std::vector<std::pair<std::size_t, const std::string*>> bySize;
    for (const std::string& tok : queryTokens) {
      const auto it = byToken_.find(tok);
      bySize.emplace_back(it == byToken_.end() ? 0 : it->second.size(), &tok);
    }
    std::sort(bySize.begin(), bySize.end());
    const std::size_t take = std::min(bySize.size(), queryTokens.size() / 10 + 1);
    for (std::size_t k = 0; k < take; ++k) addList(byToken_, *bySize[k].second);
  }

  // The groups overlap, and unique removes equal neighbours only, so the sort must come first.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The best model decides. The tiers do not overlap: 100 for equal texts, 70 to 95 for containment,
// at most 60 for shared tokens.
float LensIndex::score(std::size_t i, const lens_text::Normalised& q,
                       const std::vector<std::string>& queryTokens) const {
  if (q.text.empty()) return 0;
  float best = 0;
  for (const ModelKeys& m : lenses[i].models) {
    float value;
    if (m.a.text == q.text || m.b.text == q.text) {
      value = 100;
    } else if (lens_text::contains(m.a.text, q.text) || lens_text::contains(q.text, m.a.text) ||
               lens_text::contains(m.b.text, q.text)) {
      const float shorter = static_cast<float>(std::min(m.a.length, q.length));
      const float longer = static_cast<float>(std::max(m.a.length, q.length));
      // Lengths 10 and 20 give 70 + 25 × 0.5 = 82.5. The length of a is used even when only b
      // contains the query.
      value = 70 + 25 * shorter / longer;
    } else {
      const std::size_t shared = lens_text::sharedCount(m.tokens, queryTokens);
      // The union counts shared tokens once: 4 and 5 tokens with 3 shared make 6, so the score is
      // 30.
      const std::size_t either = m.tokens.size() + queryTokens.size() - shared;
      value = either == 0 ? 0 : 60 * static_cast<float>(shared) / static_cast<float>(either);
    }
    best = std::max(best, value);
  }
  return best;
}

std::ptrdiff_t LensIndex::findCamera(std::string_view make, std::string_view model) const {
  const std::string m = lens_text::normalised(make).text;
  const std::string d = lens_text::normalised(model).text;
  if (d.empty()) return -1;
  // With make "abc", the models "abcx1" and "x1" both give s = "x1" and ms = "abcx1", so a camera
  // listed either way is found.
  const std::string s = !m.empty() && d.starts_with(m) ? d.substr(m.size()) : d;

  // A camera matches through a model n with n = d, or with n minus a
  // leading m equal to s; such an n is d, s or m followed by s.
  const std::string ms = m + s;
  std::vector<std::uint32_t> found;
  for (const std::string* key : {&d, &s, &ms}) {
    const auto it = camerasByModel_.find(*key);
    if (it != camerasByModel_.end()) found.insert(found.end(), it->second.begin(), it->second.end());
  }
  // Hits arrive key by key; sorting them makes the first match the earliest camera in the
  // database.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  for (std::uint32_t i : found) {
    const CameraKeys& c = cameras[i];
    if (!(m.empty() || lens_text::contains(c.maker, m) || lens_text::contains(m, c.maker))) continue;
    for (const std::string& n : c.models) {
      const std::string_view stripped =
          !m.empty() && n.starts_with(m) ? std::string_view(n).substr(m.size()) : std::string_view(n);
      // A hit on a key is not yet a match. With m = "a" and d = "aab", s is "ab"; a camera model
      // "ab" is found by that key but strips to "b" and is rejected.
      if (n == d || stripped == s) return i;
    }
  }
  return -1;
}

}  // namespace zelto::lens_detail
