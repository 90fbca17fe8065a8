// Registration checked against OpenCV's independent estimators on the same
// pair: enhanced-correlation maximisation (findTransformECC) and SIFT
// features with a RANSAC homography.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "merge/merge_test_support.h"
#include "merge/registration.h"

namespace zelto {
namespace {

constexpr std::int64_t W = 900, H = 600, block = 3;  // a 300 × 200 thumbnail

// The thumbnail plane of the scene seen through `motion` (merge homography).
cv::Mat view(const MergeMatrix& motion) {
  const std::int64_t w = W / block, h = H / block;
  cv::Mat img(static_cast<int>(h), static_cast<int>(w), CV_32F);
  HomographyMap back(*motion.inverse(), W, H);
  for (std::int64_t j = 0; j < h; ++j) {
    for (std::int64_t i = 0; i < w; ++i) {
      double x = (static_cast<double>(i) + 0.5) * block - 0.5, y = (static_cast<double>(j) + 0.5) * block - 0.5;
      double u = x, v = y;
      back.map(x, y, u, v);
      img.at<float>(static_cast<int>(j), static_cast<int>(i)) =
          static_cast<float>(std::sqrt(testing::texture(u / block, v / block)));
    }
  }
  return img;
}

std::vector<PyramidLevel> pyramidOf(const cv::Mat& img) {
  std::vector<float> v(img.begin<float>(), img.end<float>()), w(v.size(), 1);
  return Registration::pyramid(v, w, img.cols, img.rows, 20, block);
}

// Thumbnail-pixel homography (OpenCV's convention, A → B) as a merge homography.
MergeMatrix fromPixels(const cv::Mat& h) {
  const double s = block, cx = (W - 1) / 2.0, cy = (H - 1) / 2.0, R = std::max(W, H) / 2.0;
  // normalised → thumbnail pixel: i = (cx + R x + 0.5) / s − 0.5
  MergeMatrix toPixel{{R / s, 0, (cx + 0.5) / s - 0.5, 0, R / s, (cy + 0.5) / s - 0.5, 0, 0, 1}};
  MergeMatrix hp;
  for (int k = 0; k < 9; ++k) hp.m[static_cast<std::size_t>(k)] = h.at<double>(k / 3, k % 3);
  MergeMatrix m = *toPixel.inverse() * hp * toPixel;
  return m.scaled(1 / m[8]);
}

// Where the two transforms send a grid of normalised points, at most apart, in sensor pixels.
double disagreement(const MergeMatrix& a, const MergeMatrix& b) {
  double worst = 0;
  for (double x = -0.8; x <= 0.8; x += 0.4) {
    for (double y = -0.6; y <= 0.6; y += 0.3) {
      double qa = a[6] * x + a[7] * y + a[8], qb = b[6] * x + b[7] * y + b[8];
      double dx = (a[0] * x + a[1] * y + a[2]) / qa - (b[0] * x + b[1] * y + b[2]) / qb;
      double dy = (a[3] * x + a[4] * y + a[5]) / qa - (b[3] * x + b[4] * y + b[5]) / qb;
      worst = std::max(worst, std::hypot(dx, dy) * std::max(W, H) / 2.0);
    }
  }
  return worst;
}

TEST(RegistrationPeers, AgreesWithEccAndSift) {
  const double a = 0.6 * std::numbers::pi / 180, S = std::max(W, H) / 2.0;
  MergeMatrix truth{
      {std::cos(a), -std::sin(a), 7.4 / S, std::sin(a), std::cos(a), -3.1 / S, 0.01, -0.008, 1}};
  cv::Mat A = view(MergeMatrix::identity()), B = view(truth);

  auto ours = Registration::align(pyramidOf(A), pyramidOf(B), W, H, Registration::Model::homography,
                                  MergeMatrix::identity(), true, 0.15, 0.15);
  EXPECT_LT(disagreement(ours.transform, truth), 0.3);

  cv::Mat warp = cv::Mat::eye(3, 3, CV_32F);
  cv::findTransformECC(A, B, warp, cv::MOTION_HOMOGRAPHY,
                       cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 200, 1e-7), cv::noArray(), 5);
  // With template A and input B, ECC's warp maps A's pixels into B.
  cv::Mat ecc64;
  warp.convertTo(ecc64, CV_64F);
  MergeMatrix ecc = fromPixels(ecc64);
  EXPECT_LT(disagreement(ours.transform, ecc), 0.5);

  cv::Mat a8, b8;
  A.convertTo(a8, CV_8U, 255);
  B.convertTo(b8, CV_8U, 255);
  auto sift = cv::SIFT::create();
  std::vector<cv::KeyPoint> ka, kb;
  cv::Mat da, db;
  sift->detectAndCompute(a8, cv::noArray(), ka, da);
  sift->detectAndCompute(b8, cv::noArray(), kb, db);
  std::vector<std::vector<cv::DMatch>> knn;
  cv::BFMatcher(cv::NORM_L2).knnMatch(da, db, knn, 2);
  std::vector<cv::Point2f> pa, pb;
  for (const auto& m : knn) {
    if (m.size() == 2 && m[0].distance < 0.7f * m[1].distance) {
      pa.push_back(ka[static_cast<std::size_t>(m[0].queryIdx)].pt);
      pb.push_back(kb[static_cast<std::size_t>(m[0].trainIdx)].pt);
    }
  }
  ASSERT_GE(pa.size(), 20u);
  cv::Mat h = cv::findHomography(pa, pb, cv::RANSAC, 1.0);
  ASSERT_FALSE(h.empty());
  // Feature positions are coarser than dense alignment: within a pixel.
  EXPECT_LT(disagreement(ours.transform, fromPixels(h)), 1.5);
}

}  // namespace
}  // namespace zelto
