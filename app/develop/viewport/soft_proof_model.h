// app/develop/viewport/soft_proof_model.h: the soft-proof menu's view of the
// develop model: the switches, the chosen profile and intent, the list of
// targets (built-ins, then the installed profiles) and the HDR preview,
// offered only on a screen with headroom above 1.
//
// Every change goes through `DevelopModel::setSoftProof`, which redraws
// only when the value changed. Nothing is stored: the settings live for
// the process.
//
// Example (QML):
//   SoftProofModel { id: proof; develop: develop }
//   MenuItem { checkable: true; checked: proof.enabled; onTriggered: proof.enabled = !proof.enabled }
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include "app/develop/develop_model.h"

namespace zelto {

class SoftProofModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(zelto::DevelopModel* develop READ develop WRITE setDevelop NOTIFY changed)
  Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
  Q_PROPERTY(bool gamutWarning READ gamutWarning WRITE setGamutWarning NOTIFY changed)
  Q_PROPERTY(bool blackPointCompensation READ blackPointCompensation WRITE setBlackPointCompensation NOTIFY changed)
  Q_PROPERTY(bool simulatePaperAndInk READ simulatePaperAndInk WRITE setSimulatePaperAndInk NOTIFY changed)
  Q_PROPERTY(QString intent READ intent WRITE setIntent NOTIFY changed)
  Q_PROPERTY(QString profileID READ profileID NOTIFY changed)
  Q_PROPERTY(QVariantList profiles READ profiles NOTIFY changed)
  Q_PROPERTY(QVariantList intents READ intents CONSTANT)
  Q_PROPERTY(bool useEDR READ useEDR WRITE setUseEDR NOTIFY changed)
  Q_PROPERTY(bool hdrAvailable READ hdrAvailable NOTIFY changed)

 public:
  explicit SoftProofModel(QObject* parent = nullptr);

  DevelopModel* develop() const { return develop_; }
  void setDevelop(DevelopModel* d);
  bool enabled() const { return settings().enabled; }
  void setEnabled(bool on);
  bool gamutWarning() const { return settings().gamutWarning; }
  void setGamutWarning(bool on);
  bool blackPointCompensation() const { return settings().blackPointCompensation; }
  void setBlackPointCompensation(bool on);
  bool simulatePaperAndInk() const { return settings().simulatePaperAndInk; }
  void setSimulatePaperAndInk(bool on);
  /// "perceptual", "relativeColorimetric", "saturation" or "absoluteColorimetric".
  QString intent() const;
  void setIntent(const QString& name);
  QString profileID() const { return QString::fromStdString(settings().profile.id()); }
  /// Maps of id, name and installed (false for the built-ins, listed first).
  QVariantList profiles() const;
  /// Maps of value and title, the four intents in order.
  QVariantList intents() const;
  bool useEDR() const { return develop_ && develop_->useEDR(); }
  void setUseEDR(bool on);
  bool hdrAvailable() const { return develop_ && develop_->screenHeadroom() > 1.0f; }
  /// Chooses the listed profile with this id; an unknown id changes nothing.
  /// Reads the colour folders again (the menu opens): a profile copied there
  /// since shows up without a restart.
  Q_INVOKABLE void refreshProfiles();
  Q_INVOKABLE void chooseProfile(const QString& id);

 signals:
  void changed();

 private:
  const SoftProofSettings& settings() const;
  void change(const std::function<void(SoftProofSettings&)>& f);

  QPointer<DevelopModel> develop_;
};

}  // namespace zelto
