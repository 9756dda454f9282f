/*
 * Turns messages raised on any thread into modal boxes shown one after another. Each accepted
 * message is posted to the GUI thread, where Arrive queues it and ShowNext opens a box if none is
 * open; BoxFinished then moves on to the next. The atomic fatal flag is the only state the raising
 * threads share, and it is tested again at each stage, because it can be set while a message is
 * under way.
 */
#include "app/MessageBoxes.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QWidget>
#include <cstdio>

#include "app/GuiQueue.h"

TMessageBoxes::TMessageBoxes(TGuiQueue& queue) : gui_(queue) {}

TMessageBoxes::~TMessageBoxes() {
    if (current_) current_->disconnect(this);
}

void TMessageBoxes::Fatal(const std::string& text) {
    // The exchange lets exactly one of several racing callers see false.
    if (fatal_.exchange(true, std::memory_order_relaxed)) {
        std::fprintf(stderr, "trevixplus: %s\n", text.c_str());
        return;
    }
    Post(TPending{MessageCaption, text, true}, false);
}

void TMessageBoxes::Warning(const std::string& text) {
    Post(TPending{MessageCaption, text, false}, false);
}

void TMessageBoxes::DeviceError(const std::string& caption, const std::string& text) {
    Post(TPending{caption, text, false}, true);
}

void TMessageBoxes::Box(const std::string& caption, const std::string& text) {
    Post(TPending{caption, text, false}, false);
}

void TMessageBoxes::Post(TPending message, bool isDeviceError) {
    // A fatal message must pass here, since Fatal has already set the flag for it.
    if (!message.Fatal && FatalRaised()) {
        std::fprintf(stderr, "trevixplus: %s\n", message.Text.c_str());
        return;
    }
    // Queued even on the GUI thread: a handler that raised a message finishes first, and no
    // thread ever waits for a box.
    gui_.Post([this, m = std::move(message), isDeviceError]() mutable {
        Arrive(std::move(m), isDeviceError);
    });
}

void TMessageBoxes::Arrive(TPending message, bool isDeviceError) {
    if (message.Fatal) {
        if (StopForFatal) StopForFatal();
        // Goes ahead of waiting messages, but a box already open stays until the user closes it.
        queue_.push_front(std::move(message));
    } else {
        if (FatalRaised()) {
            std::fprintf(stderr, "trevixplus: %s\n", message.Text.c_str());
            return;
        }
        // The hook may itself raise the fatal error, whose own arrival then shows the box.
        if (isDeviceError && BeforeDeviceBox && BeforeDeviceBox(message.Caption)) return;
        queue_.push_back(std::move(message));
    }
    ShowNext();
}

void TMessageBoxes::ShowNext() {
    if (current_ || queue_.empty()) return;
    TPending next = std::move(queue_.front());
    queue_.pop_front();
    // If A is open with B and C waiting when the flag is set, closing A sends both to standard
    // error.
    if (!next.Fatal && FatalRaised()) {
        // Waiting warnings give way to the fatal box that ends the program.
        std::fprintf(stderr, "trevixplus: %s\n", next.Text.c_str());
        ShowNext();
        return;
    }
    shown_.push_back(TShown{next.Caption, next.Text, next.Fatal});
    auto* box = new QMessageBox(QMessageBox::Warning, QString::fromStdString(next.Caption),
                                QString::fromStdString(next.Text), QMessageBox::Ok, owner_.data());
    box->setWindowModality(Qt::ApplicationModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    current_ = box;
    currentFatal_ = next.Fatal;
    connect(box, &QMessageBox::finished, this, [this] { BoxFinished(); });
    box->show();
}

void TMessageBoxes::BoxFinished() {
    const bool wasFatal = currentFatal_;
    // The closed box is deleted later, so without this ShowNext could still see it and return at
    // once.
    current_ = nullptr;
    currentFatal_ = false;
    if (wasFatal) {
        queue_.clear();
        if (CloseForFatal) CloseForFatal();
        return;
    }
    ShowNext();
}
