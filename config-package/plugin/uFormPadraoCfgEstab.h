// The base form of the package's per-company configuration screens: the company box with its
// filter-as-you-type list, the four buttons, the host's screen modes and the enabling walk.
// Derived screens put their controls on the pages of PageControlEstab and override the
// handlers they extend (calling the base handler first).
#pragma once
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <memory>
#include <string>

class QComboBox;
class QCompleter;
class QKeyEvent;
class QLabel;
class QPushButton;
class QTabWidget;
class QVBoxLayout;
class TEvtLog;

// Whether the company list begins with an entry "TODAS": -1 not yet known, 0 no, 1 yes. Set
// back to -1 at every form creation.
extern int vEmpTODAS;

class TFormPadraoCfgEstab : public QWidget {
  Q_OBJECT

 public:
  explicit TFormPadraoCfgEstab(QWidget* parent = nullptr);
  ~TFormPadraoCfgEstab() override;

  // Host screen modes (first character of the mode buffer).
  static constexpr int kModoEmpresaFixa = 8;
  static constexpr int kModoSomenteLeitura = 2;
  // The window message that applies the host mode again after each action (WM_USER + 300).
  static constexpr int kWmAfterShow = 0x0400 + 300;

  bool Modificado() const { return Modificado_; }
  // The selected company code ("00000000" by default).
  const QString& CodigoEmpresa() const { return Codigo_; }
  // The host mode as a number (0 when the first character is not a digit).
  int ModoHost() const;

 protected:
  // ---- published controls (object names as the host and the tests know them) ----
  QTabWidget* PageControlEstab = nullptr;
  QWidget* TabSheet1 = nullptr;
  QComboBox* ComboBoxEmpresa = nullptr;
  QLabel* Label2 = nullptr;
  QPushButton* BitBtnSalvar = nullptr;
  QPushButton* BitBtnCancelar = nullptr;
  QPushButton* BitBtnRetornar = nullptr;
  QPushButton* BitBtnExcluir = nullptr;
  // Where a derived screen lays out its own controls: on TabSheet1, between the company row
  // and the buttons (widgets added here become children of TabSheet1).
  QVBoxLayout* LayoutDados = nullptr;

  // ---- handlers ----
  virtual void FormShow();
  virtual void ComboBoxEmpresaChange();
  virtual void ComboBoxEmpresaCloseUp();
  virtual void ComboBoxEmpresaEnter();
  virtual void ComboBoxEmpresaExit();
  // Key-down in the company box (Qt key code and modifiers); true swallows the key.
  virtual bool ComboBoxEmpresaKeyDown(int Key, Qt::KeyboardModifiers Shift);
  // A typed character for the company box; set Key to 0 to swallow it.
  virtual void ComboBoxEmpresaKeyPress(char& Key);
  virtual void BitBtnSalvarClick();
  virtual void BitBtnCancelarClick();
  virtual void BitBtnExcluirClick();
  virtual void BitBtnRetornarClick();
  // Modificado := Flag; Salvar and Cancelar enabled iff Flag; Excluir and the company box iff
  // not Flag. The only way the flag moves.
  virtual void DadosModificados(bool Flag);
  // Applies the host mode: 8 disables the company box, 2 disables everything but Retornar.
  virtual void WmAfterShow();

  // ---- helpers for the derived screens ----
  // The text is an entry of the company list (case-blind).
  bool VerificaComboBoxEmpresa(const QString& Codigo) const;
  // Enables or disables the controls of every page of the page control (the enabling walk);
  // in mode 2 always disables.
  void Habilitar(bool Habilita, QTabWidget* PageControl);
  void DesabilitaBotoes();
  // Queues the after-show message to this form, so the host mode is applied once the current
  // action has finished.
  void PostaAfterShow();
  // Notification to the host (index 0).
  void Notifica(int Codigo, const QString& Dados);
  // The character a key event types for the key filters, 0 for keys that type none.
  static char CaractereDigitado(const QKeyEvent* tecla);
  // Configuration root, from the host program's folder (read again at every show).
  const std::string& Raiz() const { return Raiz_; }
  bool MultiEmpresa() const { return MultiEmpresa_; }
  TEvtLog* EvtLog() const { return EvtLog_.get(); }
  // The full company list as the box shows it unfiltered ("Todas" first when the list began
  // with it).
  QStringList ListaCompleta() const;

  // Stops every handler of this form (filters, connections); each destructor calls it first.
  void Desliga();

  void showEvent(QShowEvent* event) override;
  // Asks "Deseja sair sem salvar as alterações ?" when there are unsaved changes and stays
  // unless Sim.
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void MontaTela();
  void CarregaListaEmpresas(const QStringList& lista);
  void AbreLista();
  void FechaLista();
  void SelecionaEmpresa(int profundidade);
  void PoeTextoComCursorNoFim(const QString& texto);

  // Form state, in the order the screen keeps it.
  bool Modificado_ = false;
  QString Codigo_ = QStringLiteral("00000000");
  std::array<char, 256> BufferModo_{};  // 255 characters for the host, NUL-ended
  QString Digitado_;                    // the text last typed into the company box
  std::unique_ptr<TEvtLog> EvtLog_;

  std::string Raiz_;
  bool MultiEmpresa_ = false;
  QCompleter* Lista_ = nullptr;
  bool Preenchendo_ = false;  // the box is being filled by the form, not by the user
  Qt::FocusReason MotivoSaida_ = Qt::OtherFocusReason;  // how the box is being left
};
