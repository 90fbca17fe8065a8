/*
 * Window appearances and tour completions both lead, after a delay, to presentIfNeeded(), which
 * raises showing_; answer() records the choice and lowers it.
 */
#include "app/onboarding/consent_presenter.h"

#include "app/onboarding/onboarding_model.h"
#include "app/onboarding/telemetry_center.h"

namespace zelto {

ConsentPresenter::ConsentPresenter(TelemetryCenter& center, OnboardingModel& onboarding, Delays& delays,
                                   QObject* parent)
    : QObject(parent), center_(center), onboarding_(onboarding), delays_(delays) {
  connect(&onboarding_, &OnboardingModel::completionRevisionChanged, this,
          [this] { delays_.after(1.0, this, [this] { presentIfNeeded(); }); });
}

void ConsentPresenter::contentAppeared() {
  ++appearancePending_;
  // The captured generation voids this timer once contentDisappeared() has run, so it cannot
  // decrement a count already reset to zero.
  delays_.after(2.5, this, [this, g = generation_] {
    if (g != generation_) return;
    --appearancePending_;
    presentIfNeeded();
  });
}

void ConsentPresenter::contentDisappeared() {
  const int n = appearancePending_;
  appearancePending_ = 0;
  ++generation_;
  for (int i = 0; i < n; ++i) presentIfNeeded();
}

void ConsentPresenter::presentIfNeeded() {
  if (!center_.shouldPrompt() || !onboarding_.isCompleted() || showing_) return;
  center_.setPromptHandled(true);
  showing_ = true;
  // Both flags are set before the signal, so a slot that re-enters the check finds showing_ true
  // and returns.
  emit showingChanged();
}

void ConsentPresenter::answer(bool optIn) {
  // Consent is stored even when no prompt is showing.
  center_.setConsent(optIn);
  if (!showing_) return;
  showing_ = false;
  emit showingChanged();
}

}  // namespace zelto

#include "moc_consent_presenter.cpp"
