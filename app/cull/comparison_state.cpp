/*
 * Gives QML a live view of the library's compare and survey state. Every getter asks the model at
 * the moment of the call; the only value kept here is the candidate last notified. Four library
 * signals are joined into `photosChanged`, and `followCandidate` listens to that signal to decide
 * whether the candidate needs a notification of its own. A missing model or photo is reported as
 * id 0, an empty list or unmarked badges.
 */
#include "app/cull/comparison_state.h"

#include "app/cull/cull_review.h"
#include "app/qt_text.h"

namespace zelto {

ComparisonState::ComparisonState(QObject* parent) : QObject(parent) {
  connect(this, &ComparisonState::photosChanged, this, &ComparisonState::followCandidate);
}

void ComparisonState::setModel(LibraryModel* m) {
  if (m == model_) return;
  // Only the links to the former model are cut. The constructor's link to `followCandidate` is not
  // in this list and lasts as long as the object.
  for (auto& c : connections_) disconnect(c);
  connections_.clear();
  model_ = m;
  if (m) {
    for (auto signal : {&LibraryModel::cursorChanged, &LibraryModel::compareAnchorChanged,
                        &LibraryModel::surveyIDsChanged, &LibraryModel::idsRevisionChanged})
      connections_.push_back(connect(m, signal, this, &ComparisonState::photosChanged));
    connections_.push_back(
        connect(m, &LibraryModel::summaryRevisionChanged, this, &ComparisonState::summariesChanged));
  }
  // Sent after `model_` is set, for a null model too, so that a binding reading back gets the new
  // model's values.
  emit modelChanged();
  emit photosChanged();
  emit summariesChanged();
}

qint64 ComparisonState::selectID() const {
  if (!model_) return 0;
  // With anchor 12 and cursor 15 the select is 12; without an anchor it is 15.
  const auto s = model_->compareAnchor() ? model_->compareAnchor() : model_->cursor();
  return s ? s->rawValue : 0;
}

qint64 ComparisonState::candidateID() const {
  if (!model_) return 0;
  const auto c = model_->compareCandidate();
  return c ? c->rawValue : 0;
}

void ComparisonState::followCandidate() {
  const qint64 now = candidateID();
  if (now == candidate_) return;
  // Stored before the signal, so that a handler leading back here finds nothing new.
  candidate_ = now;
  emit candidateIDChanged();
}

qint64 ComparisonState::cursorID() const { return model_ && model_->cursor() ? model_->cursor()->rawValue : 0; }

QVariantList ComparisonState::surveyIDs() const {
  QVariantList out;
  if (model_)
    for (ImageID id : model_->surveyIDs()) out << QVariant::fromValue<qint64>(id.rawValue);
  return out;
}

std::optional<ImageSummary> ComparisonState::summary(qint64 id) const {
  if (!model_ || id <= 0) return std::nullopt;
  return model_->summary(ImageID{id});
}

QString ComparisonState::fileName(qint64 id) const {
  const auto s = summary(id);
  return s ? QString::fromStdString(s->fileName) : QString();
}

QVariantMap ComparisonState::marks(qint64 id) const {
  const auto s = summary(id);
  if (!s) return {{"flag", "none"}, {"rating", 0}, {"label", "none"}};
  const char* flag = s->flag == Flag::pick ? "pick" : s->flag == Flag::reject ? "reject" : "none";
  return {{"flag", flag},
          {"rating", static_cast<int>(s->rating)},
          {"label", q(toString(s->label))}};
}

void ComparisonState::select(qint64 id) {
  if (model_ && id > 0) model_->select(ImageID{id}, false, false);
}

QVariantMap ComparisonState::surveyGrid(qreal width, qreal height) const {
  // The qualifier is needed: inside the class the plain name finds this two-argument method, not
  // the free function.
  const auto g = zelto::surveyGrid(width, height, model_ ? static_cast<std::int64_t>(model_->surveyIDs().size()) : 0);
  return {{"columns", static_cast<int>(g.columns)},
          {"rows", static_cast<int>(g.rows)},
          {"cellWidth", g.cellWidth},
          {"cellHeight", g.cellHeight}};
}

}  // namespace zelto

#include "moc_comparison_state.cpp"
