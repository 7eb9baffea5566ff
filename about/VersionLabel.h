#pragma once
// TVersionLabel: a label that shows its caption followed by the program's
// version line (VersionText), taken when the caption is set.

#include <QLabel>

class TVersionLabel : public QLabel {
    Q_OBJECT
public:
    explicit TVersionLabel(QWidget* parent = nullptr);

    // Shown text := caption + the version line of the build.
    void SetCaption(const QString& caption);
    QString Caption() const { return caption_; }

private:
    QString caption_;
};
