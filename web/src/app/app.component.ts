import { Component, inject, OnInit } from '@angular/core';

import { UpdateService } from './update.service';

@Component({
  selector: 'app-root',
  standalone: false,
  template: '<router-outlet></router-outlet>',
})
export class AppComponent implements OnInit {
  readonly _updateService = inject(UpdateService);

  ngOnInit(): void {
    void this._updateService.check();
  }
}
