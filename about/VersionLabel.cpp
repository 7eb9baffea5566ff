/*
 * Stores the bare caption separately, so Caption() returns it without the appended version line.
 */
#include "about/VersionLabel.h"

#include "about/VersionText.h"

TVersionLabel::TVersionLabel(QWidget* parent) : QLabel(parent)
{
}

void TVersionLabel::SetCaption(const QString& caption)
{
    caption_ = caption;
    setText(caption + QString::fromStdString(VersionText()));
}
