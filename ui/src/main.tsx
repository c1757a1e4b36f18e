import "./styles.css";
import { mountOverlayApp } from "./app/mount";

mountOverlayApp(document.getElementById("root"));
