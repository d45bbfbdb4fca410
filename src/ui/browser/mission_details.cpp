#include "ui/browser/mission_details.h"

#include <QFormLayout>
#include <QLabel>
#include <QLocale>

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

MissionDetails::MissionDetails(QWidget* parent) : QWidget(parent) {
  setAccessibleName(tr("Details"));
  auto* form = new QFormLayout(this);
  form->setRowWrapPolicy(QFormLayout::WrapAllRows);
  form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
  name_ = Value(this, tr("Name"));
  state_ = Value(this, tr("State"));
  types_ = Value(this, tr("Game Types"));
  description_ = Value(this, tr("Description"));
  place_ = Value(this, tr("Place in the archive"));
  form->addRow(tr("Name:"), name_);
  form->addRow(tr("State:"), state_);
  form->addRow(tr("Game Types:"), types_);
  form->addRow(tr("Description:"), description_);
  form->addRow(tr("Place:"), place_);
  Show(nullptr);
}

void MissionDetails::Show(const BrowserRow* row) {
  if (!row) {
    for (QLabel* label : {name_, state_, types_, description_, place_}) label->clear();
    return;
  }
  const MissionEntry& entry = row->entry;
  name_->setText(QString::fromStdString(entry.name));
  state_->setText(row->enabled ? tr("Enabled") : tr("Disabled"));
  const QString types = MissionTableModel::TypeNames(entry.typeDigits);
  types_->setText(types.isEmpty() ? tr("none") : types);
  description_->setText(QString::fromStdString(entry.description));
  const QLocale locale;
  place_->setText(tr("directory entry %1, data at offset %2")
                      .arg(locale.toString(static_cast<qulonglong>(entry.directoryIndex)),
                           locale.toString(static_cast<qulonglong>(entry.dataOffset))));
}

}  // namespace dravik
