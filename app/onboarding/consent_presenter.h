// app/onboarding/consent_presenter.h: when the telemetry question is asked.
//
// Twice a check may show the prompt: 2.5 s after the library window comes
// on screen (at once when it goes away first), and 1 s after each
// completion of the tour. The check shows it only when the centre may
// prompt (a configuration, consent undecided, not yet handled in this
// run), the tour is completed and no prompt is showing; showing it marks
// the prompt handled. The sheet has no way out but its two answers.
//
// Example:
//   ConsentPresenter presenter(center, onboarding, delays);
//   presenter.contentAppeared();   ...   presenter.answer(false);
#pragma once

#include <QObject>

#include "app/onboarding/delays.h"

namespace zelto {

class OnboardingModel;
class TelemetryCenter;

class ConsentPresenter : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool showing READ showing NOTIFY showingChanged)

 public:
  ConsentPresenter(TelemetryCenter& center, OnboardingModel& onboarding, Delays& delays, QObject* parent = nullptr);

  bool showing() const { return showing_; }
  void contentAppeared();
  void contentDisappeared();
  /// The prompt check.
  void presentIfNeeded();
  /// "Share Anonymous Data" (true) or "No Thanks" (false); closes the sheet.
  Q_INVOKABLE void answer(bool optIn);

 signals:
  void showingChanged();

 private:
  TelemetryCenter& center_;
  OnboardingModel& onboarding_;
  Delays& delays_;
  bool showing_ = false;
  int appearancePending_ = 0;
  quint64 generation_ = 0;
};

}  // namespace zelto
