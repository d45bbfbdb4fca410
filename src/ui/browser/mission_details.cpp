#include "ui/browser/mission_details.h"

#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

#include "ui/browser/mission_table_model.h"

namespace dravik {

namespace {

QLabel* Value(QWidget* parent, const QString& caption) {
  auto* label = new QLabel(parent);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);  // names and descriptions are never markup
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // What a screen reader reads: the caption and, once shown, the value (see Say).
  label->setProperty("caption", caption);
  label->setAccessibleName(caption);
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
  const auto add = [&](const QString& caption, QLabel*& value, const QString& spoken) {
    auto* label = new QLabel(caption, inside);
    value = Value(inside, spoken);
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
    for (QLabel* label : {name_, state_, types_, description_, place_}) Say(*label, {});
    return;
  }
  const MissionEntry& entry = row->entry;
  Say(*name_, QString::fromStdString(entry.name));
  const QString state = row->enabled ? tr("Enabled") : tr("Disabled");
  Say(*state_, entry.halfSwitched
                   ? tr("%1, half switched: its game types stand in the other state's place, "
                        "so every switch leaves it as it is")
                         .arg(state)
                   : state);
  const QString types = MissionTableModel::TypeNames(entry.typeDigits);
  Say(*types_, types.isEmpty() ? tr("none") : types);
  Say(*description_, QString::fromStdString(entry.description));
  const QLocale locale;
  Say(*place_, tr("directory entry %1, data at offset %2")
                   .arg(locale.toString(static_cast<qulonglong>(entry.directoryIndex)),
                        locale.toString(static_cast<qulonglong>(entry.dataOffset))));
}

// Shown, and read as "caption: value" by a screen reader, which otherwise
// finds a label's accessible name in place of its text.
void MissionDetails::Say(QLabel& value, const QString& text) {
  value.setText(text);
  const QString caption = value.property("caption").toString();
  value.setAccessibleName(text.isEmpty() ? caption : tr("%1: %2").arg(caption, text));
}

}  // namespace dravik
