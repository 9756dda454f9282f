// TSW: the spectrum-and-waterfall window, a resizable tool window.
//
// It shows the display thread's traces and waterfall in the plot WF1 with the frequency scale
// FF1Scale under it, the zoom selectors Z1 ... Z16, the dB sliders Gain and Level, the
// waterfall's Contrast and Brightness, the passband slider PassBand, the waterfall speed, the
// recording buttons and the status labels LTuned, Info and LoHiDisplay.
//
// The logic is elsewhere: the display state the engine shares (TSWState), the span, zoom,
// passband and mouse model (TSpanModel) and the recording buttons' states (TRecordControl). The
// handlers here do the GUI work (colours, captions, visibility, cursors, painting) and call them.
//
// Painting: the 50 ms threaded timer SW1Timer (its ticks run on the GUI thread) repaints when
// the display thread has set NewFrame. FormPaint builds the plot in PlotBitmap (a 32-bit image
// of WF1's size): the gradient background with the lighter passband band and the dB grid
// (spectrum only), or the waterfall image, whose 8-bit pixels are looked up in the palette
// straight into PlotBitmap while WaterfallLock is held; then the passband edges, the traces
// (copied under TraceLock), the tuned line and the red cursor line, and hands the picture to
// WF1. A resize makes a new, empty waterfall.
//
// The spectrum-only background (the stretched gradients with the grid and its labels over them)
// changes only with the plot's size and the dB scale: it is drawn once into two layers of the
// plot's size, the gradient and the lighter one each with the grid, and each frame copies the
// first and the passband's columns of the second, which gives the same pixels as drawing them
// in turn. No image is allocated per frame once the sizes stand.
//
// Sizes: client area 882 x 484 as designed; at least 135 x 204; the plot at most 32768 pixels
// wide (the display thread's per-pixel arrays), so the window at most 32815.
//
// GUI thread only. The window is created after the QApplication and InstallWindowFonts.
#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QPolygon>
#include <QWidget>
#include <functional>

#include "display/RecordControl.h"
#include "display/SWF.h"
#include "display/SpanModel.h"
#include "dongle/Fcdstuff.h"
#include "dsp/Sdr.h"
#include "platform/Shared.h"

class QLabel;
class QPainter;
class TWFall;
class THScale;
class TMultiSlider;
class TNakedSlider;
class TFreeButton;
class TDRLabel;
class TThreadedTimer;

// What the window works with; all of it outlives the window.
struct TSWLinks {
    TSWState& State;
    TSpanModel& Span;
    TSDR& SDR;
    TFCD& FCD;
    const Relaxed<bool>& Running;            // the receiver runs (the red cursor line)
    const Relaxed<bool>* Closing = nullptr;  // the main window is closing: no more ticks
    TRecordControl* Recording = nullptr;     // none: the recording buttons do nothing
};

class TSW : public QWidget {
    Q_OBJECT
  public:
    static constexpr int DesignWidth = 882;  // client area as designed
    static constexpr int DesignHeight = 484;
    static constexpr int MinWidth = 135;
    static constexpr int MinHeight = 204;
    static constexpr int MaxPlotWidth = TSWState::TraceCapacity;  // 32768
    // WF1 is the client area less these margins (left 22, right 25; top 24, scale and
    // controls below 109).
    static constexpr int PlotWidthMargin = DesignWidth - 835;
    static constexpr int PlotHeightMargin = DesignHeight - 351;
    static constexpr const char* Caption = "Trevix+ Version 1.0q - Spectrum and Waterfall";

    explicit TSW(const TSWLinks& links, QWidget* parent = nullptr);
    ~TSW() override;
    TSW(const TSW&) = delete;
    TSW& operator=(const TSW&) = delete;

    // --- controls (the form's fields) ---
    TWFall* WF1 = nullptr;
    THScale* FF1Scale = nullptr;
    TMultiSlider* Gain = nullptr;
    TMultiSlider* Level = nullptr;
    TMultiSlider* Contrast = nullptr;
    TMultiSlider* Brightness = nullptr;
    TMultiSlider* PassBand = nullptr;
    TNakedSlider* WF1Speed = nullptr;
    TFreeButton* Spectrum = nullptr;
    TFreeButton* WFall = nullptr;
    QWidget* Panel1 = nullptr;
    QWidget* Panel2 = nullptr;
    QWidget* Panel3 = nullptr;
    QWidget* Panel4 = nullptr;
    QWidget* Panel5 = nullptr;
    TDRLabel* Z1 = nullptr;
    TDRLabel* Z2 = nullptr;
    TDRLabel* Z4 = nullptr;
    TDRLabel* Z8 = nullptr;
    TDRLabel* Z16 = nullptr;
    QLabel* LZoom = nullptr;
    QLabel* LGain = nullptr;
    QLabel* LLevel = nullptr;
    QLabel* LContrast = nullptr;
    QLabel* LBrightness = nullptr;
    QLabel* LWF1Speed = nullptr;
    QLabel* LTuned = nullptr;
    QLabel* Info = nullptr;
    QLabel* LoHiDisplay = nullptr;
    QLabel* LRecord = nullptr;
    QWidget* SMeter = nullptr;  // the S-meter dial (display/SMeterDial.h)
    TFreeButton* RecIQ = nullptr;
    TFreeButton* RecMP3 = nullptr;
    TFreeButton* IQpause = nullptr;
    TFreeButton* MP3pause = nullptr;
    TThreadedTimer* SW1Timer = nullptr;

    // --- window state ---
    bool SpectrumOn = true;
    bool WaterfallOn = false;
    bool AverageOn = false;  // draw the long-averaged trace (advanced window's AvgSpec)
    bool FirstLayout = true;
    int PlotWidth = 0;
    int PlotHeight = 0;
    QImage PlotBitmap;        // the plot as last painted, shown by WF1
    QImage BackgroundBitmap;  // "SFUMATO"
    QImage PassbandBitmap;    // "SFUMATOCHIARO"

    // Given the keyboard focus back by the window (the future main window connects it).
    std::function<void()> FocusMainWindow;

    // --- handlers ---
    void FormShow();
    void GainChange();
    void LevelChange();
    void SpectrumClick();
    void WFallClick();
    void ZoomClick(int n);  // Z1Click ... Z16Click; the label colours, then the model's zoom
    void Z1Click() { ZoomClick(1); }
    void Z2Click() { ZoomClick(2); }
    void Z4Click() { ZoomClick(4); }
    void Z8Click() { ZoomClick(8); }
    void Z16Click() { ZoomClick(16); }
    void PassBandChange();
    void RecIQClick();
    void RecMP3Click();
    void IQpauseClick();
    void MP3pauseClick();
    // The body of SW1Timer's tick: the pointer over the plot (cursor and red line), the input
    // thread's passband request, a new frame, the S-meter.
    void TimerTick();

    // --- own operations ---
    // A new, empty waterfall of width x height (and on the first call the pictures and pens).
    void CreateDisplayBitmaps(int width, int height);
    // Builds PlotBitmap from the current frame and hands it to WF1. Nothing while the plot is
    // less than a pixel in either direction.
    void FormPaint();
    // Schedules one FormPaint (several requests before it runs make one paint).
    void RequestRepaint();
    // FF1Scale's ends from the model, then a repaint (the model's ScaleChanged).
    void UpdateScale();
    // Ends every drag of the plot, the scale and the passband, as a release does.
    void EndDrags();

    // The S-meter dial's visibility (the advanced window's BSmeterClick).
    void SetSMeterVisible(bool visible);
    // LTuned ("Tuned at ... Hz", written by the main window) and the Info line.
    void SetTunedText(const QString& text);
    void SetInfoText(const QString& text);

    // Time spent in FormPaint, counted while TimePaints is set (trevix-spectrum --paint-times).
    struct TPaintStats {
        int64_t Count = 0;
        int64_t TotalNs = 0;
        int64_t MaxNs = 0;
    };
    bool TimePaints = false;
    TPaintStats PaintStats;

    // The traces of the last FormPaint (the copies it drew), for tests.
    const std::vector<TPoint>& PaintedTrace() const { return trace_; }
    const std::vector<TPoint>& PaintedAvgTrace() const { return avgTrace_; }

    // The zoom label of a factor (1, 2, 4, 8, 16), else nullptr.
    TDRLabel* ZoomLabel(int n) const;
    // The colours of the zoom labels: the chosen one white, the others grey.
    static QColor ZoomColour(bool chosen);
    // Places every control for a client area of width x height (WF1 from the size, the rest
    // anchored to it and to the window's edges).
    void ApplyLayout(int width, int height);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void CreateControls();
    void ConnectHandlers();
    void DrawLevelGrid(QPainter& painter);
    void PaintPlot();
    // The spectrum-only layers for the current size and dB grid (redrawn when either changed).
    void UpdateBackgroundLayers(const std::vector<TGridLine>& grid);
    void CopyWaterfall();
    void ApplyRecordLook(TFreeButton* record, TFreeButton* pause, int32_t state);
    void ShowPassbandView();
    void WF1MouseDown(Qt::MouseButton button, int x, int y);
    void WF1MouseMove(Qt::MouseButtons buttons, int x);
    bool Dragging() const;

    TSWLinks links_;
    TSWState& sw_;
    TSpanModel& span_;
    QList<QRgb> waterfallColours_;
    QFont gridFont_;
    QPoint lastCursor_{-100000, -100000};
    bool shown_ = false;
    bool paintPending_ = false;
    std::vector<TPoint> trace_, avgTrace_;  // the painter's copies of the traces
    QPolygon polygon_;                      // a trace as drawn, kept between frames
    QImage gridLayer_, passbandLayer_;      // gradient + grid, lighter gradient + grid
    std::vector<TGridLine> layerGrid_;      // the grid the layers were drawn with
};
