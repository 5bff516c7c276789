// Amounts of water as people read them: millilitres, litres, US fluid ounces or glasses, in the
// user's unit ("system" is litres where the locale is metric, ounces elsewhere).
import { formatNumber, localeFacts } from "./duration.js";

const ML_PER_OUNCE = 29.5735;

export function waterUnit(water, facts = localeFacts()) {
  const unit = water?.unit ?? "system";
  if (unit === "system") return facts.metric ? "liters" : "ounces";
  return unit;
}

function trimmed(value, decimals) {
  return formatNumber(Number(value.toFixed(decimals)), {
    maximumFractionDigits: decimals,
    useGrouping: false,
  });
}

const glassOf = (water) => (water?.glassMl > 0 ? water.glassMl : 1);

// The bare number of an amount in the resolved unit.
export function waterNumber(ml, water, facts = localeFacts()) {
  const amount = Number.isFinite(ml) ? ml : 0;
  switch (waterUnit(water, facts)) {
    case "glasses":
      return trimmed(amount / glassOf(water), 1);
    case "ounces": {
      const oz = amount / ML_PER_OUNCE;
      return trimmed(oz, oz < 10 ? 1 : 0);
    }
    default:
      return trimmed(amount / 1000, 2);
  }
}

function unitWord(ml, water, facts) {
  switch (waterUnit(water, facts)) {
    case "glasses":
      return Math.abs(ml / glassOf(water) - 1) < 0.05 ? "glass" : "glasses";
    case "ounces":
      return "oz";
    default:
      return "L";
  }
}

// "250 ml", "1.5 L", "8.5 oz", "1 glass".
export function formatWaterAmount(ml, water, facts = localeFacts()) {
  if (ml < 1000 && waterUnit(water, facts) === "liters") return `${Math.round(ml)} ml`;
  return `${waterNumber(ml, water, facts)} ${unitWord(ml, water, facts)}`;
}

// "0.25 of 2 L": both amounts in the goal's unit.
export function formatWaterProgress(ml, water, facts = localeFacts()) {
  const goal = water?.goalMl ?? 0;
  return `${waterNumber(ml, water, facts)} of ${waterNumber(goal, water, facts)} ${unitWord(goal, water, facts)}`;
}

// A drink button: "Glass (250 ml)", or "A glass" when the user counts in glasses and it is one.
export function waterButtonLabel(label, ml, water, facts = localeFacts()) {
  if (water?.unit === "glasses" && ml === water?.glassMl) return "A glass";
  return `${label} (${formatWaterAmount(ml, water, facts)})`;
}
