// cull/near_duplicate_grouper.h: groups of look-alike photos in a batch, each
// with a suggested best shot.
//
// Photos are put in capture order (dated first, by date then id; undated
// last, by id). Each photo is compared with the later ones until the first
// that lies outside the time window (120 s by default), and pairs whose
// feature prints are at most `distanceThreshold` apart are linked. Links are
// merged closest first under complete linkage: two clusters join only when
// every pair of their members that lies inside the time window is close
// enough (pairs outside the window are skipped, so a cluster may span more
// time than the window). Clusters of two or more become groups; the best
// shot scores highest by sharpness, less a penalty for closed eyes, plus a
// little per star (ties: earliest captured). Groups come out ordered by the
// id of their earliest-captured member.
//
// The grouper is a plain value; each call is independent and runs on the
// caller's thread. Each grouping is timed under "cull.lookAlikeGrouping".
//
// Example:
//   NearDuplicateGrouper grouper;   // the defaults below
//   std::vector<DuplicateGroup> groups = grouper.group(inputs);
//   groups[0].suggestedBest
#pragma once

#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "cull/feature_print.h"
#include "photo/image_id.h"
#include "platform/core/dates.h"
#include "platform/core/json.h"
#include "platform/dispatch/cancellation.h"
#include "platform/imageio/image.h"

namespace zelto {

struct AnalysisInput {
  /// Yields the photo's image, or nullptr; blocking, callable from any thread.
  using ImageProvider = std::function<ImageRef()>;
  using Source = std::variant<ImageProvider, FeaturePrint>;  // the `image` and `print` cases

  ImageID imageID;
  Source source = FeaturePrint{};
  std::optional<TimePoint> captureDate;  // absent: never held back by the time window
  std::optional<float> sharpness;        // higher is sharper; absent: unknown
  std::optional<bool> hasClosedEyes;     // only true counts against the photo
  std::optional<std::int64_t> rating;    // stars
};

struct DuplicateGroup {
  std::vector<ImageID> members;  // at least two, in capture order
  ImageID suggestedBest;
  bool operator==(const DuplicateGroup&) const = default;
};

// JSON form: {"members": [ids], "suggestedBest": id}; both required.
void to_json(Json& j, const DuplicateGroup& g);
void from_json(const Json& j, DuplicateGroup& g);

class NearDuplicateGrouper {
 public:
  struct Configuration {
    float distanceThreshold = 0.5f;        // largest print distance of look-alikes
    std::optional<double> timeWindow = 120; // seconds; absent: no time limit
    float unknownSharpness = 0.5f;         // assumed when a photo has no sharpness
    float closedEyesPenalty = 0.5f;        // taken off a photo with closed eyes
    float ratingWeight = 0.04f;            // added per star, 0 to 5 stars
    bool operator==(const Configuration&) const = default;
  };

  Configuration configuration;

  NearDuplicateGrouper() = default;
  explicit NearDuplicateGrouper(Configuration c) : configuration(c) {}

  /// Groups the inputs that carry a print; image inputs are left out.
  std::vector<DuplicateGroup> group(const std::vector<AnalysisInput>& inputs) const;
  /// Also makes prints for image inputs (one provider at a time, in order);
  /// inputs whose image or print cannot be had are left out. Returns an
  /// empty list when `cancel` has fired before any input is taken up.
  std::vector<DuplicateGroup> groupWithImages(const std::vector<AnalysisInput>& inputs,
                                              CancellationToken cancel = {}) const;

  /// The best-shot score of one photo under `configuration`.
  static float score(const AnalysisInput& input, const Configuration& configuration);

 private:
  struct Item {
    const AnalysisInput* input;
    const FeaturePrint* print;
  };
  std::vector<DuplicateGroup> groupItems(const std::vector<Item>& items) const;
};

}  // namespace zelto
