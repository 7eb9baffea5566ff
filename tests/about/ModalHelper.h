#pragma once
// Answers the next modal window (a message box) once it is up: inspect sees
// it, then it is closed, so that a test can drive code that runs one.

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

inline void AnswerNextModal(std::function<void(QWidget&)> inspect)
{
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, inspect] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        poll->stop();
        poll->deleteLater();
        inspect(*modal);
        modal->close();
    });
    poll->start();
}
