// The transfers panel's list as an item model: the window's operations,
// then every line of the queue, one row each. A snapshot changes only the
// rows it changes: rows whose line left are removed and new lines inserted,
// in runs, and each line that changed is reported changed; a row's texts are
// worked out when the view or a screen reader first asks for them, so a
// queue of any length costs what is on screen. Rows are kept by their id,
// and with them whether their report is unfolded. Main thread only.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "models/transfers/transfer_line_look.h"
#include "models/transfers/transfers_panel_model.h"

namespace tessaly::app {

// What one row shows, as plain values its view draws and a screen reader
// reads.
struct PanelRowLook {
  struct Text {
    QString text;
    bool warning = false;  // orange, after the warning symbol; else secondary
    bool operator==(const Text&) const = default;
  };
  struct ReportLine {
    QString text;
    ReportText::Style style = ReportText::Style::plain;
    bool operator==(const ReportLine&) const = default;
  };
  struct Report {
    QString label;
    std::vector<ReportLine> lines;
    bool operator==(const Report&) const = default;
  };
  enum class Press { cancel, retry, reveal, stopOperation };
  struct Button {
    QString symbol;
    QString label;
    Press press = Press::cancel;
    bool operator==(const Button&) const = default;
  };
  enum class Bar { none, measured, busy };

  QString symbol;
  bool symbolWarning = false;
  QString head;
  bool rsync = false;
  Bar bar = Bar::none;
  double progress = 0;  // of a measured bar, 0 to 1
  std::vector<Text> texts;
  std::optional<Report> report;
  std::vector<Button> buttons;
  bool operator==(const PanelRowLook&) const = default;
};

// A row's look: that of an operation of the window, and that of a line of
// the queue with `connection` the window's server.
PanelRowLook operationLook(const TransfersPanelModel::Operation& operation);
PanelRowLook lineLook(const TransferLine& line, const std::string& connection);

class TransfersListModel : public QAbstractListModel {
 public:
  explicit TransfersListModel(TransfersPanelModel& panel, QObject* parent = nullptr);
  ~TransfersListModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  // The head as the row's text and its accessible name; the status texts as
  // its accessible description.
  QVariant data(const QModelIndex& index, int role) const override;

  const PanelRowLook& look(int row) const;
  // The row's look, kept when it was worked out before, else made for the
  // caller alone: the height asked of every row that changed keeps no look
  // of each, only the rows drawn do.
  PanelRowLook passingLook(int row) const;
  bool isOperation(int row) const;
  std::uint64_t idAt(int row) const;
  // The row of the queue's line, or of the window's operation, of that id;
  // -1 when there is none.
  int lineRow(std::uint64_t id) const;
  int operationRow(std::uint64_t id) const;
  // Whether the row's report is unfolded; unfolding tells the views.
  bool showsReport(int row) const;
  void setShowsReport(int row, bool shown);
  // Runs the row's button of that place in its look: the panel's action on
  // its line or operation.
  void press(int row, std::size_t button);

  // The looks worked out so far, for the tests of what is worked out when.
  std::uint64_t looksMade() const { return looksMade_; }
  // The rows that keep their look now.
  std::size_t looksKept() const;

 private:
  struct Key {
    bool operation = false;
    std::uint64_t id = 0;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const { return std::hash<std::uint64_t>()(key.id * 2 + key.operation); }
  };
  // A line's row points to its record in the snapshot the rows mirror,
  // which it keeps: a queue of thousands is never copied, and a row whose
  // record is the one it had did not change. A row is small: what only
  // some rows have (an operation, a look worked out) stands apart.
  struct Row {
    Key key;
    const TransferLine* line = nullptr;
    std::unique_ptr<TransfersPanelModel::Operation> operation;
    bool showsReport = false;
    mutable std::unique_ptr<PanelRowLook> look;
  };

  void update();
  // The rows made to mirror the panel: those changed are noted, told once
  // the rows stand as the panel has them.
  void updateRows();
  // The rows as the panel has them when its operations and the lines the
  // rows had stand where they stood (lines only changed, added or removed
  // at the end): whether that was so.
  bool updateInPlace(const RecordList<TransferLine>::Records& lines, bool renamed);
  Key keyAt(std::size_t at) const;
  Row rowAt(std::size_t at) const;
  void emitChanged(const std::vector<int>& rows);

  int rowOfKey(const Key& key) const;
  // The operations' rows, the first of the list.
  std::size_t operationRows() const;

  TransfersPanelModel& panel_;
  std::vector<Row> rows_;
  std::shared_ptr<const TransfersSnapshot> mirrored_;
  std::vector<int> changed_;
  std::string connection_;
  mutable std::uint64_t looksMade_ = 0;
  std::vector<std::pair<Observers*, Observers::Token>> watching_;
};

}  // namespace tessaly::app
