// The grid's rows as a table model: the view asks only for the cells it shows, so a day of
// a hundred thousand records lists at once.
#pragma once
#include <QAbstractTableModel>
#include <vector>

#include "report-tool/core/listagem.h"

namespace rkap {

class ModeloGrade : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit ModeloGrade(QObject* pai = nullptr);

  int rowCount(const QModelIndex& pai = QModelIndex()) const override;
  int columnCount(const QModelIndex& pai = QModelIndex()) const override;
  QVariant data(const QModelIndex& indice, int papel = Qt::DisplayRole) const override;
  // Two header rows, as two lines of each column's title.
  QVariant headerData(int secao, Qt::Orientation orientacao, int papel = Qt::DisplayRole) const override;

  void Limpa();
  // Appends the rows of a listing (moved in).
  void Acrescenta(std::vector<LinhaGrade>&& linhas);
  const std::vector<LinhaGrade>& linhas() const { return linhas_; }
  // The text of a cell ("" outside the rows).
  std::string Celula(int linha, int coluna) const;

 private:
  std::vector<LinhaGrade> linhas_;
};

// Column widths and the two header rows.
struct ColunaTitulo {
  int largura;
  const char* linha0;
  const char* linha1;
};
extern const ColunaTitulo kColunasTitulo[kColunasGrade];

}  // namespace rkap
