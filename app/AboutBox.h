// TAboutBox: the About box. A borderless window of 299 x 210 pixels, centred on the screen, with
// a picture behind a panel of texts (program, dongle, version, build, author, web page) and the
// default button OKButton, which hides it. Not modal: the receiver goes on being used while it
// shows. Made at program start and kept; the main window's AboutClick shows it.
//
// GUI thread only.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <functional>

class QLabel;
class QPushButton;
class QWidget;

// What the box works with.
struct TAboutLinks {
    // The box has been hidden (the main window takes the keyboard focus back). Empty: nothing.
    std::function<void()> Hidden = {};
};

class TAboutBox : public QDialog {
    Q_OBJECT
  public:
    static constexpr int FormWidth = 299;
    static constexpr int FormHeight = 210;
    static constexpr const char* ProgramText = "Trevix+, an SDR program";
    static constexpr const char* DongleText = "for the Funcube Dongle Pro+";
    static constexpr const char* VersionText = "Version 1.0q";
    static constexpr const char* CompiledText = "Compiled : April 2016";
    static constexpr const char* AuthorText = "Linux edition on Qt 6 by the Trevix+ developers";
    static constexpr const char* WebText = "Dongle : www.funcubedongle.com";
    static constexpr const char* WebAddress = "http://www.funcubedongle.com";
    static constexpr const char* OKText = "Yes, I like it !";

    explicit TAboutBox(const TAboutLinks& links = {}, QWidget* parent = nullptr);

    // The main window's "About": shows the box centred on the screen, in front.
    void AboutClick();

    // --- controls (the form's fields) ---
    QWidget* Panel = nullptr;
    QLabel* LProgram = nullptr;
    QLabel* LDongle = nullptr;
    QLabel* Version = nullptr;
    QLabel* LCompiled = nullptr;
    QLabel* LAuthor = nullptr;
    QLabel* LWeb = nullptr;
    QPushButton* OKButton = nullptr;
    QPixmap Background;  // the picture, drawn at construction

    // --- handlers ---
    void OKButtonClick();

    // The picture behind the panel, w x h.
    static QPixmap DrawBackground(int w, int h);
    // Centres the box on its screen.
    void PlaceWindow();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    TAboutLinks links_;
};
