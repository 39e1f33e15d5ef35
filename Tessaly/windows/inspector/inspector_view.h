// The inspector pane of a server window over its InspectorModel: the folder
// shown and the server, one item, several items, or a missing place, each
// with its blocks (path, web address, labels, size, rights, site and
// synchronisation). Another subject fades in; the same subject updates in
// place, and a label being edited keeps what is typed. It reads the model
// and calls its closures only.
#pragma once

#include <QScrollArea>
#include <functional>
#include <map>
#include <string>

#include "models/common/observable.h"
#include "models/inspector/inspector_model.h"

class QVBoxLayout;

namespace tessaly::app {

class PlaceLabelField;

class InspectorView : public QScrollArea {
 public:
  InspectorView(InspectorModel& model, QWidget* parent = nullptr);
  ~InspectorView() override;

  // Get Info: the keyboard goes to the pane.
  void takeFocus();
  // The column shown now; replaced when the subject changes.
  QWidget* column() const { return column_; }
  // The label field of a sync point ("sync:" and its id) or a bookmark
  // ("bookmark:" and its path); null when none shows.
  PlaceLabelField* labelField(const std::string& key) const;
  // Whether the desktop wants motion; tests set their own.
  static std::function<bool()>& motionAllowed();
  // The least width at which the pane's rights grid shows its names whole
  // in the texts' language: the pane wraps its other texts, but not these.
  static int leastWidth();

 private:
  using Section = std::function<void(QVBoxLayout*)>;
  // Draws again what changed, once per turn of the event loop.
  void changed();
  void redraw();
  // The three parts of a section: above the place labels, the labels
  // themselves (kept while typing), and below.
  void sectionsOf(const InspectorModel::Selection& selection, Section& top, Section& below);
  void fill(QWidget* region, const Section& section);
  // Makes the sections afresh and, where they have the shape of those
  // shown, carries what they say over into them: true when it did.
  bool inPlace(const Section& top, const Section& below);
  void fadeIn(QWidget* column);
  void showEvent(QShowEvent* event) override;
  void fillLabels(const InspectorModel::Selection& selection);

  void hereTop(QVBoxLayout* out, const InspectorModel::Here& here);
  void hereBelow(QVBoxLayout* out, const InspectorModel::Here& here);
  void oneTop(QVBoxLayout* out, const InspectorModel::One& one);
  void oneBelow(QVBoxLayout* out, const InspectorModel::One& one);
  void manyAll(QVBoxLayout* out, const InspectorModel::Many& many);
  void missingAll(QVBoxLayout* out, const InspectorModel::Missing& missing);
  void pathBlock(QVBoxLayout* out, const std::string& path, std::function<void()> copy);
  void localSource(QVBoxLayout* out, const SyncPointSummary& point);
  void syncStateLine(QVBoxLayout* out, const SyncPointSummary& point);
  // Of one item or of several: the warnings say which.
  void rightsBlock(QVBoxLayout* out, bool one);
  void sizeLine(QVBoxLayout* out);
  // The test of `domain`'s site: running, its result, or nothing.
  void domainTestLine(QVBoxLayout* out, const DomainSummary& domain);
  void domainSection(QVBoxLayout* out, const InspectorModel::One& one);
  void syncSection(QVBoxLayout* out, const InspectorModel::One& one);

  InspectorModel& model_;
  std::vector<std::pair<Observers*, Observers::Token>> tokens_;
  bool due_ = false;
  // Changed while out of sight.
  bool stale_ = false;
  std::optional<InspectorModel::Subject> shown_;
  QWidget* column_ = nullptr;
  QWidget* top_ = nullptr;
  QWidget* labels_ = nullptr;
  QWidget* below_ = nullptr;
  std::map<std::string, PlaceLabelField*> labelFields_;
};

}  // namespace tessaly::app
