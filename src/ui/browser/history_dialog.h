#pragma once

#include <QDialog>
#include <QString>
#include <optional>
#include <vector>

#include "catalogue/switch_history.h"

class QPushButton;
class QTreeWidget;

namespace dravik {

// Edit > History...: the archive's switches, newest first, as the core lists
// them; the user picks the one to go back to. The dialog only chooses: the
// window asks for confirmation and runs the undo once it has closed.
class HistoryDialog : public QDialog {
  Q_OBJECT

public:
  HistoryDialog(std::vector<HistoryEntry> history, QWidget* parent = nullptr);

  // The entry chosen with "Go Back to This"; nothing when the dialog was closed.
  std::optional<HistoryEntry> Chosen() const { return chosen_; }
  QTreeWidget& List() const { return *list_; }

  // "Disable 1,204 Missions", "Enable 1 Mission", "Switch 12 Missions".
  static QString WhatText(const HistoryEntry& entry);
  // "the classic window", "the Mission Browser", "the tool", or the preset's file name.
  static QString FromText(const HistoryEntry& entry);

private:
  void CurrentChanged();
  void GoBackClick();

  std::vector<HistoryEntry> history_;
  std::optional<HistoryEntry> chosen_;
  QTreeWidget* list_ = nullptr;
  QPushButton* goBack_ = nullptr;
};

}  // namespace dravik
