#include "ui/browser/mission_details.h"

#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

#include "ui/browser/mission_table_model.h"

namespace dravik {

namespace {

QLabel* Value(QWidget* parent, const QString& accessibleName) {
  auto* label = new QLabel(parent);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);  // names and descriptions are never markup
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  label->setAccessibleName(accessibleName);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

}  // namespace

MissionDetails::MissionDetails(QWidget* parent) : QScrollArea(parent) {
  setAccessibleName(tr("Details"));
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Captions above their values: a wrapped value then takes every line it needs.
  auto* inside = new QWidget(this);
  auto* column = new QVBoxLayout(inside);
  const auto add = [&](const QString& caption, QLabel*& value, const QString& accessibleName) {
    auto* label = new QLabel(caption, inside);
    value = Value(inside, accessibleName);
    label->setBuddy(value);
    column->addWidget(label);
    column->addWidget(value);
    column->addSpacing(label->fontMetrics().height() / 3);
  };
  add(tr("Name:"), name_, tr("Name"));
  add(tr("State:"), state_, tr("State"));
  add(tr("Game Types:"), types_, tr("Game Types"));
  add(tr("Description:"), description_, tr("Description"));
  add(tr("Place:"), place_, tr("Place in the archive"));
  column->addStretch(1);
  setWidget(inside);
  Show(nullptr);
}

void MissionDetails::Show(const BrowserRow* row) {
  if (!row) {
    for (QLabel* label : {name_, state_, types_, description_, place_}) label->clear();
    return;
  }
  const MissionEntry& entry = row->entry;
  name_->setText(QString::fromStdString(entry.name));
  const QString state = row->enabled ? tr("Enabled") : tr("Disabled");
  state_->setText(entry.halfSwitched
                      ? tr("%1, half switched: its game types stand in the other state's place, "
                           "so every switch leaves it as it is")
                            .arg(state)
                      : state);
  const QString types = MissionTableModel::TypeNames(entry.typeDigits);
  types_->setText(types.isEmpty() ? tr("none") : types);
  description_->setText(QString::fromStdString(entry.description));
  const QLocale locale;
  place_->setText(tr("directory entry %1, data at offset %2")
                      .arg(locale.toString(static_cast<qulonglong>(entry.directoryIndex)),
                           locale.toString(static_cast<qulonglong>(entry.dataOffset))));
}

}  // namespace dravik
