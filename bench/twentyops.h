/*
 * Holds a fixed pandas script as one list of statements, and derives from a statement's text the
 * name of the table it assigns to. The statements must run in list order, with pd and np already
 * bound, since later ones read tables and columns that earlier ones create. Only the first
 * contains %1, the row count to be filled in before it runs. That count must be at least 1000,
 * because ventas.sample(n=1000) draws without replacement.
 */
#pragma once
// The 20-operation project the project and headless benchmarks share: three source tables and
// the operations made from them, each line tagged with the table it makes.

#include <QString>
#include <QStringList>

namespace tarvo::bench {

// 20 operations over three source tables; every line is tagged with the table it makes.
inline const QStringList kOps = {
    QStringLiteral("ventas = pd.DataFrame({'id': np.arange(%1), 'region': np.resize(np.array(['n', "
                   "'s', 'e', 'o']), %1),"
                   " 'cantidad': np.arange(%1) % 97, 'precio': np.arange(%1) * 0.37})"),
    QStringLiteral("ventas['importe'] = ventas['cantidad'] * ventas['precio']"),
    QStringLiteral("ventas['codigo'] = (ventas['id'] % 1000).astype('Int64')"),
    QStringLiteral("clientes = pd.DataFrame({'codigo': pd.array(np.arange(1000), dtype='Int64'),"
                   " 'segmento': np.resize(np.array(['a', 'b', 'c']), 1000)})"),
    QStringLiteral("clientes['vip'] = clientes['segmento'] == 'a'"),
    QStringLiteral(
        "ventas_merge_1 = ventas.merge(clientes, on='codigo', how='left', indicator=True)"),
    QStringLiteral("ventas_merge_1 = ventas_merge_1[ventas_merge_1['_merge'] == "
                   "'both'].drop(columns=['_merge'])"),
    QStringLiteral("ventas_gby_1 = ventas.groupby(['region'], as_index=False).agg({'importe': "
                   "'sum', 'cantidad': 'mean'})"),
    QStringLiteral("ventas_gby_2 = ventas_merge_1.groupby(['segmento', 'region'], "
                   "as_index=False)['importe'].sum()"),
    QStringLiteral("ventas_ext_1 = ventas[ventas['importe'] > 1000][['id', 'region', 'importe']]"),
    QStringLiteral("ventas_ext_1 = ventas_ext_1.sort_values(by=['importe'], ascending=False)"),
    QStringLiteral(
        "ventas_ext_1['rango'] = np.where(ventas_ext_1['importe'] > 5000, 'alto', 'medio')"),
    QStringLiteral("ventas_sample_1 = ventas.sample(n=1000, random_state=1)"),
    QStringLiteral(
        "ventas_concat_1 = pd.concat([ventas_sample_1, ventas_sample_1], ignore_index=True)"),
    QStringLiteral("ventas_concat_1['fila'] = np.arange(len(ventas_concat_1))"),
    QStringLiteral("ventas.loc[ventas['cantidad'] == 0, 'precio'] = 0"),
    QStringLiteral(
        "ventas_gby_1['participacion'] = ventas_gby_1['importe'] / ventas_gby_1['importe'].sum()"),
    QStringLiteral("ventas_merge_1['neto'] = ventas_merge_1['importe'] * "
                   "np.where(ventas_merge_1['vip'], 0.9, 1.0)"),
    QStringLiteral("ventas_gby_2 = ventas_gby_2.sort_values(by=['importe'], ascending=False)"),
    QStringLiteral("ventas_ext_1 = ventas_ext_1.reset_index(drop=True)"),
};

// Keeps the text before the first space, bracket or dot, so column and .loc assignments count
// towards the table they change. "ventas.loc[ventas['cantidad'] == 0, 'precio'] = 0" is cut to
// "ventas.loc[ventas['cantidad']", then "ventas.loc", then "ventas". A line with none of these
// characters comes back whole, and one that starts with a space gives an empty tag.
inline QString tagOf(const QString& line) {
    return line.section(u' ', 0, 0).section(u'[', 0, 0).section(u'.', 0, 0);
}

}  // namespace tarvo::bench
