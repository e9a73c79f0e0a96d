// The student page's charts: the points and minutes of each week, one line per area of the course.
(function () {
  "use strict";
  const section = document.querySelector(".charts[data-student]");
  if (!section || typeof uPlot === "undefined") {
    return;
  }
  const colours = ["#0b5cad", "#c2410c", "#15803d"];
  const charts = [];

  function day(t) {
    const d = new Date(t * 1000);
    return d.getUTCDate() + "/" + (d.getUTCMonth() + 1);
  }

  // One tick a week (every few weeks when a long history would not fit), each on its Monday.
  function weekTicks(weeks, width) {
    const step = Math.max(1, Math.ceil(weeks.length * 40 / Math.max(width, 1)));
    return weeks.filter(function (w, i) { return i % step === 0; });
  }

  // Each point is the week's work; the legend shows where the total stood beside it.
  function draw(target, data, key, unit) {
    const series = [{ label: "Semana de", value: function (u, v) { return v == null ? "–" : day(v); } }];
    const columns = [data.weeks];
    data.areas.forEach(function (area, i) {
      if (area[key]) {
        const totals = area["total_" + key];
        series.push({ label: area.name, stroke: colours[i], width: 2, points: { show: true },
          value: function (u, v, s, idx) {
            if (v == null) { return "–"; }
            return v + " " + unit + (idx == null ? "" : " (total " + totals[idx] + ")");
          } });
        columns.push(area[key]);
      }
    });
    const width = Math.max(280, target.clientWidth - 16);
    const chart = new uPlot({
      width: width, height: 240, series: series,
      axes: [{
        splits: function (u) {
          const ticks = weekTicks(data.weeks, u.bbox.width / devicePixelRatio);
          target.dataset.ticks = ticks.join(" "); // where the weeks are marked, for whoever inspects the page
          return ticks;
        },
        values: function (u, ticks) { return ticks.map(day); },
      }, { label: unit + " na semana" }],
      scales: { x: { time: true } },
      tzDate: function (ts) { return uPlot.tzDate(new Date(ts * 1000), "America/Sao_Paulo"); },
    }, columns, target);
    charts.push([chart, target]);
  }

  // The data goes only to a staff page's script: it shows the page's token.
  const token = document.querySelector(".sign-out input[name=csrf]");
  fetch("/painel/dados/aluno?id=" + encodeURIComponent(section.dataset.student),
    { credentials: "same-origin", headers: { "X-Painel-Token": token ? token.value : "" } })
    .then(function (r) { if (!r.ok) { throw new Error(r.status); } return r.json(); })
    .then(function (data) {
      draw(document.getElementById("chart-points"), data, "points", "pontos");
      draw(document.getElementById("chart-minutes"), data, "minutes", "min");
      section.dataset.drawn = "true";
    })
    .catch(function () {
      section.insertAdjacentHTML("beforeend", "<p class=\"error\">Não foi possível carregar os gráficos.</p>");
    });

  window.addEventListener("resize", function () {
    charts.forEach(function (c) { c[0].setSize({ width: Math.max(280, c[1].clientWidth - 16), height: 240 }); });
  });
})();
