#pragma once

// A translator from a table, to see which texts a widget translates again on a language change.

#include <QHash>
#include <QPair>
#include <QTranslator>

class TableTranslator : public QTranslator
{
public:
    void add(const char *context, const QString &source, const QString &target)
    {
        m_table.insert(qMakePair(QString::fromUtf8(context), source), target);
    }
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char * = nullptr, int = -1) const override
    {
        return m_table.value(qMakePair(QString::fromUtf8(context), QString::fromUtf8(sourceText)));
    }

private:
    QHash<QPair<QString, QString>, QString> m_table;
};
