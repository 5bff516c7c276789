import { invoke } from "../bridge/core.js";
import { installPageGuard } from "../bridge/platform.js";
import "./manager.css";

installPageGuard();

const root = document.getElementById("root");
invoke("plugin:app|version")
  .then(
    (version) => (root.textContent = `Tumbleden ${version}`),
    (err) => (root.textContent = typeof err === "string" ? err : String(err?.message ?? err)),
  )
  // The window is built hidden; it shows once the page has something to show.
  .finally(() => setTimeout(() => invoke("manager_ready").catch(() => {}), 30));
