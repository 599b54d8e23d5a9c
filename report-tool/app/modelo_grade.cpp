/*
 * Holds the day's rows for the grid's view and answers Qt's questions about them. Listagem's rows
 * come in through Acrescenta and are cleared by Limpa. The view then reads cell text, alignment
 * and the two-line headers through data and headerData. Other code reads single cells through
 * Celula.
 */
#include "report-tool/app/modelo_grade.h"

namespace rkap {

// One entry per grid column: a pixel width and the two header lines that headerData joins with a
// newline. The final entry has width 0 and no title.
const ColunaTitulo kColunasTitulo[kColunasGrade] = {
    {70, "Ident.", "PDV"},
    {70, "Nsu  ", "Zorev"},
    {75, "Estado ", "Transação"},
    {80, "Cód.", "Transação"},
    {40, "Cód.", "Resp."},
    {70, "Cód.", "Empresa"},
    {80, "Hora", ""},
    {120, "Valor", ""},
    {145, "Estabelecimento", ""},
    {250, "Titulo das Transações", ""},
    {0, "", ""},
};

ModeloGrade::ModeloGrade(QObject* pai) : QAbstractTableModel(pai) {}

int ModeloGrade::rowCount(const QModelIndex& pai) const {
  return pai.isValid() ? 0 : static_cast<int>(linhas_.size());
}

int ModeloGrade::columnCount(const QModelIndex& pai) const { return pai.isValid() ? 0 : kColunasGrade; }

QVariant ModeloGrade::data(const QModelIndex& indice, int papel) const {
  // Any index past the current rows or columns gets an empty answer, so an index held after a
  // reset cannot read outside linhas_.
  if (!indice.isValid() || indice.row() >= rowCount() || indice.column() >= kColunasGrade) return {};
  if (papel == Qt::DisplayRole) {
    return QString::fromStdString(linhas_[static_cast<size_t>(indice.row())].celulas[static_cast<size_t>(indice.column())]);
  }
  if (papel == Qt::TextAlignmentRole) {
    // Amounts line up on their decimal comma.
    const Qt::Alignment h = indice.column() == kColValor ? Qt::AlignRight : Qt::AlignLeft;
    return QVariant::fromValue(h | Qt::AlignVCenter);
  }
  return {};
}

QVariant ModeloGrade::headerData(int secao, Qt::Orientation orientacao, int papel) const {
  if (orientacao != Qt::Horizontal || secao < 0 || secao >= kColunasGrade) {
    return QAbstractTableModel::headerData(secao, orientacao, papel);
  }
  if (papel == Qt::DisplayRole) {
    const ColunaTitulo& c = kColunasTitulo[secao];
    return QString::fromUtf8(c.linha0) + "\n" + QString::fromUtf8(c.linha1);
  }
  if (papel == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
  return {};
}

void ModeloGrade::Limpa() {
  beginResetModel();
  linhas_.clear();
  // Gives back the memory of a large listing as well as its rows.
  linhas_.shrink_to_fit();
  endResetModel();
}

void ModeloGrade::Acrescenta(std::vector<LinhaGrade>&& linhas) {
  if (linhas.empty()) return;
  // Into an empty model the whole vector is moved in under one reset. Otherwise the view is told
  // only of the new rows: 10 rows plus 5 inserts rows 10 to 14.
  if (linhas_.empty()) {
    beginResetModel();
    linhas_ = std::move(linhas);
    endResetModel();
    return;
  }
  const int primeira = rowCount();
  beginInsertRows(QModelIndex(), primeira, primeira + static_cast<int>(linhas.size()) - 1);
  linhas_.insert(linhas_.end(), std::make_move_iterator(linhas.begin()), std::make_move_iterator(linhas.end()));
  endInsertRows();
}

// Returns by value and checks the bounds itself, so callers need not test the row first.
std::string ModeloGrade::Celula(int linha, int coluna) const {
  if (linha < 0 || linha >= rowCount() || coluna < 0 || coluna >= kColunasGrade) return {};
  return linhas_[static_cast<size_t>(linha)].celulas[static_cast<size_t>(coluna)];
}

}  // namespace rkap
