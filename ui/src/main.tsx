import { render } from "preact";

import { App } from "./App";
import { pageBridge } from "./bridge";
import "./style.css";

render(<App bridge={pageBridge()} />, document.getElementById("root") as HTMLElement);
