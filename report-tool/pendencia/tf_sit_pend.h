// TF_sit_pend: the modal dialog of pending maintenance. "&Efetua local" and "&Cancela local"
// each ask for the operator's confirmation and close; "&Desiste" closes.
#pragma once
#include <QDialog>

class QPushButton;

namespace rkap {

class TF_sit_pend : public QDialog {
  Q_OBJECT

 public:
  explicit TF_sit_pend(QWidget* pai = nullptr);

  bool confirma() const { return confirma_; }
  bool cancela() const { return cancela_; }

  void btoklcClick();
  void btcblcClick();
  void desisteClick();

 protected:
  void showEvent(QShowEvent* evento) override;

 private:
  void FormActivate();

  QPushButton* btoklc_;
  QPushButton* btcblc_;
  QPushButton* desiste_;
  bool confirma_ = false;
  bool cancela_ = false;
};

}  // namespace rkap
